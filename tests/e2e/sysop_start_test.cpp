// The sysop's first start end to end: --help and --version with standard
// output to a file, the messages for a missing or wrong configuration,
// Linux paths on the command line, and a second door on a busy node.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;
using e2e::shell_quote;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the program with its standard output to a file; the exit code.
int run_to_file(const std::string& args, const fs::path& out) {
    int st = std::system((shell_quote(BELLCOTE_BIN) + " " + args + " >" + shell_quote(out.string()) +
                          " 2>/dev/null </dev/null")
                             .c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

RunOptions local(const Node& node) {
    RunOptions o;
    o.args = {"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"};
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.faketime = "@2026-12-22 12:00:00";
    return o;
}

// $door.err as lines without their line ends.
std::vector<std::string> error_lines(const Node& node) {
    std::vector<std::string> out;
    std::string log = node.exists("$door.err") ? node.read("$door.err") : "";
    std::size_t i = 0;
    while (i < log.size()) {
        std::size_t e = log.find("\r\n", i);
        if (e == std::string::npos) e = log.size();
        out.push_back(log.substr(i, e - i));
        i = e + 2;
    }
    return out;
}

TEST(SysopStart, HelpPrintsTheCommandLineModesConfigurationEnvironmentAndExitCodes) {
    Node node;
    fs::path out = node.path("help.txt");
    ASSERT_EQ(run_to_file("--help", out), 0);
    std::string h = slurp(out);
    for (const char* part : {"CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]", "Modes", "LOCAL  as the last word",
                             "The configuration file", "7  the length of each tone", "BELLCOTE_DRIVE_<L>",
                             "QUODEBUG", "RETRY_COUNT", "Exit codes", "99  a fatal error",
                             "--dropfile DROP_FILE", "--line LINE", "BELLCOTE_SERIAL", "F10 0  chat",
                             "Shift-F1..F10 ! @ # $ % ^ & * ( )", "socket:FD[,raw]"})
        EXPECT_NE(h.find(part), std::string::npos) << part << "\n" << h;
    EXPECT_EQ(h.find('\x1b'), std::string::npos) << "plain text, no terminal sequences";
    EXPECT_FALSE(node.exists("$door.err"));
}

TEST(SysopStart, VersionPrintsTheVersion) {
    Node node;
    fs::path out = node.path("version.txt");
    ASSERT_EQ(run_to_file("--version", out), 0);
    EXPECT_EQ(slurp(out).rfind("Bellcote 1.0.0 (door V1.7, framework 3.44 of 11-22-92)\n", 0), 0u) << slurp(out);
}

struct ConfigFault {
    const char* name;
    const char* config;  // empty: no configuration file at all
    const char* message;  // after "C:\BELLCOTE.CFG"
};

class SysopConfigFault : public ::testing::TestWithParam<ConfigFault> {};

TEST_P(SysopConfigFault, NamesTheFileAndTheLineWithExitCode99) {
    Node node;
    const ConfigFault& c = GetParam();
    if (*c.config)
        node.write("BELLCOTE.CFG", c.config);
    else
        fs::remove(node.path("BELLCOTE.CFG"));
    std::string message = std::string("C:\\BELLCOTE.CFG") + c.message;
    if (!*c.config) message += node.dir().string() + "/BELLCOTE.CFG, drive C: by BELLCOTE_DRIVE_C";
    Door door(node, local(node));
    ASSERT_TRUE(door.wait_for("(15 second delay) Press (Enter):")) << door.screen();
    std::string s = door.screen();
    std::erase(s, '\n');  // a long message goes on in the next row
    EXPECT_NE(s.find(message), std::string::npos) << door.screen();
    EXPECT_EQ(door.screen().find("Runtime error"), std::string::npos) << door.screen();
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 99);
    std::vector<std::string> lines = error_lines(node);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("in Bellcote 3.44 of 11-22-92"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], " " + message);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SysopConfigFault,
    ::testing::Values(
        ConfigFault{"Word", "I\r\ntwenty\r\n\r\n3\r\n800\r\n1000\r\n50\r\n", " line 2: 'twenty' is not a number"},
        ConfigFault{"SignAlone", "I\r\n25\r\n\r\n-\r\n800\r\n1000\r\n50\r\n", " line 4: '-' is not a number"},
        ConfigFault{"TooLarge", "I\r\n25\r\n\r\n3\r\n40000\r\n1000\r\n50\r\n",
                    " line 5: '40000' is out of range (-32768 to 32767)"},
        ConfigFault{"TrailingLetter", "I\r\n25\r\n\r\n3\r\n800\r\n1000\r\n50ms\r\n", " line 7: '50ms' is not a number"},
        ConfigFault{"Missing", "", ": File not found; host path "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SysopStart, AFileThatCannotBeOpenedNamesTheHostPathTried) {
    Node node;
    fs::remove(node.path("PCBOARD.SYS"));
    RunOptions o = local(node);
    o.args = {"C:\\BELLCOTE.CFG", "C:\\"};
    o.faketime = "@2026-12-22 10:05:10";
    Door door(node, o);
    ASSERT_TRUE(door.wait_for("(15 second delay) Press (Enter):")) << door.screen();
    std::string s = door.screen();
    std::erase(s, '\n');  // the note may fill the row and go on in the next
    EXPECT_NE(node.read("$door.err").find("Can't open: C:\\PCBOARD.SYS"), std::string::npos) << node.read("$door.err");
    EXPECT_NE(s.find("(host path " + node.dir().string() + "/PCBOARD.SYS, drive C: by BELLCOTE_DRIVE_C)"),
              std::string::npos)
        << s;
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 99);
}

// A node deep in the host's folders, reached by Linux paths only: no drive
// is set by the sysop, and the paths are longer than the door's 50.
TEST(SysopStart, LinuxPathsOnTheCommandLineJustWork) {
    Node node;
    fs::path deep = node.dir() / "a-folder-with-a-rather-long-name" / "and-another-one-below-it" / "node1";
    fs::create_directories(deep);
    for (const char* f : {"BELLCOTE.CFG", "PCBOARD.DAT", "PCBOARD.SYS", "USERS"})
        fs::copy_file(node.path(f), deep / f);
    ASSERT_GT(deep.string().size(), 50u);
    // PCBOARD.DAT names the users file and the caller log as DOS paths on
    // C:, which no drive maps here: give them as names in the node folder.
    std::string dat = node.read("PCBOARD.DAT");
    for (const char* from : {"C:\\USERS\r\n", "C:\\CALLER\r\n"}) {
        std::size_t p = dat.find(from);
        ASSERT_NE(p, std::string::npos) << from;
        dat.replace(p, 3, "");
    }
    std::ofstream(deep / "PCBOARD.DAT", std::ios::binary) << dat;

    RunOptions o;
    o.args = {(deep / "BELLCOTE.CFG").string(), deep.string(), "LOCAL"};
    o.wrapper = {"sh", "-c", "cd " + shell_quote(deep.string()) + " && exec \"$@\"", "sh"};
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.faketime = "@2026-12-22 12:00:00";
    Door door(node, o);
    ASSERT_TRUE(door.wait_for("without paging.")) << door.screen();
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 0) << door.screen();
    EXPECT_NE(slurp(deep / "CALLER1").find("SYSOP (Local) BELLCOTE"), std::string::npos) << slurp(deep / "CALLER1");
    EXPECT_FALSE(fs::exists(deep / "$door.err")) << slurp(deep / "$door.err");
}

// Files given as host paths (the configuration, the node folder, a drop
// file), with no drive of the sysop's: a fault in one names the host path,
// not the drive letter the door made for it.
struct HostPathFault {
    const char* name;
    const char* config;     // the configuration file's text
    bool sys;               // PCBOARD.SYS there
    bool drop;              // a start from a DOOR32.SYS with a word where line 8 wants a number
    const char* file;       // the file named
    const char* message;    // after it
};

class SysopHostPathFault : public ::testing::TestWithParam<HostPathFault> {};

TEST_P(SysopHostPathFault, NamesTheHostPath) {
    const HostPathFault& c = GetParam();
    Node node;
    node.write("BELLCOTE.CFG", c.config);
    if (!c.sys) fs::remove(node.path("PCBOARD.SYS"));
    // The example's PCBOARD.DAT names C:, which nothing maps here.
    node.set_line("PCBOARD.DAT", 29, "USERS");
    node.set_line("PCBOARD.DAT", 30, "CALLER");
    node.write("DOOR32.SYS", "2\r\n5\r\n115200\r\nHost\r\n7\r\nAnn Lee\r\nannie\r\nlots\r\n45\r\n1\r\n3\r\n");
    const std::string dir = fs::canonical(node.dir()).string();
    RunOptions o;
    if (c.drop)
        o.args = {"--dropfile", dir + "/DOOR32.SYS", dir + "/BELLCOTE.CFG"};
    else
        o.args = {dir + "/BELLCOTE.CFG", dir};
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.env["NOCD"] = "1";
    o.faketime = "@2026-12-22 12:00:00";
    Door door(node, o);
    if (c.drop) {
        // A fault in the drop file comes before the local screen is up.
        EXPECT_EQ(door.wait_exit(std::chrono::seconds(30)), 99);
    } else {
        ASSERT_TRUE(door.wait_for("(15 second delay) Press (Enter):")) << door.screen();
    }
    const std::string message = dir + "/" + c.file + c.message;
    if (!c.drop) {
        std::string s = door.screen();
        std::erase(s, '\n');
        EXPECT_NE(s.find(message), std::string::npos) << message << "\n" << door.screen();
        EXPECT_EQ(s.find(":\\" + std::string(c.file)), std::string::npos) << "no drive letter for it\n" << door.screen();
        door.key("Enter");
        EXPECT_EQ(door.wait_exit(), 99);
    }
    std::vector<std::string> lines = error_lines(node);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find(message), std::string::npos) << lines[1];
}

INSTANTIATE_TEST_SUITE_P(
    Files, SysopHostPathFault,
    ::testing::Values(HostPathFault{"ConfigurationLine", "I\r\ntwenty\r\n\r\n3\r\n800\r\n1000\r\n50\r\n", true, false,
                                    "BELLCOTE.CFG", " line 2: 'twenty' is not a number"},
                      HostPathFault{"MissingPcboardSys", "I\r\n25\r\n\r\n3\r\n800\r\n1000\r\n50\r\n", false, false,
                                    "PCBOARD.SYS", ""},
                      HostPathFault{"DropFileLine", "I\r\n25\r\n\r\n3\r\n800\r\n1000\r\n50\r\n", true, true,
                                    "DOOR32.SYS", " line 8: 'lots' is not a number"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SysopStart, ASecondDoorOnABusyNodeWarnsOnTheScreenAndInTheErrorLog) {
    Node node;
    Door first(node, local(node));
    ASSERT_TRUE(first.wait_for("without paging.")) << first.screen();
    Door second(node, local(node));
    ASSERT_TRUE(second.wait_for("without paging.")) << second.screen();
    std::string warning = "Warning: a door is still running on this node (process " + std::to_string(first.pid()) + ")";
    EXPECT_NE(second.screen().find(warning), std::string::npos) << second.screen();
    std::vector<std::string> lines = error_lines(node);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind(" " + warning, 0), 0u) << lines[1];
    second.key("Enter");
    EXPECT_EQ(second.wait_exit(), 0);
    first.key("Enter");
    EXPECT_EQ(first.wait_exit(), 0);
}

TEST(SysopStart, ADoorThatWasKilledLeavesNoClaimBehind) {
    Node node;
    {
        Door first(node, local(node));
        ASSERT_TRUE(first.wait_for("without paging.")) << first.screen();
        ASSERT_TRUE(first.signal(SIGKILL));
        first.wait_exit();
    }
    Door next(node, local(node));
    ASSERT_TRUE(next.wait_for("without paging.")) << next.screen();
    EXPECT_EQ(next.screen().find("Warning"), std::string::npos) << next.screen();
    EXPECT_FALSE(node.exists("$door.err"));
    next.key("Enter");
    EXPECT_EQ(next.wait_exit(), 0);
}

}  // namespace
