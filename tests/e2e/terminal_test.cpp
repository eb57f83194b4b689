// The sysop's terminal of any kind and size end to end: a terminal the
// door can draw on is used (an unknown one through a common description),
// one it cannot is refused with a reason; a small one keeps the newest
// lines and the status rows in view; the last lines and a fatal exit's
// words outlive the screen, on the terminal and on standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;

constexpr auto npos = std::string::npos;

// Ring limit 0: after the reason the door says so and asks for Enter at
// once, the newest lines of the caller's area.
const char* const CONFIG_NO_RINGS = "I\r\n0\r\n\r\n3\r\n800\r\n1000\r\n5\r\n";

RunOptions local(const Node& node, const std::string& term, int width, int height) {
    RunOptions o;
    o.args = {"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"};
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "wav:" + node.path("speaker.wav").string();
    if (term.empty())
        o.unset_env.push_back("TERM");
    else
        o.env["TERM"] = term;
    o.faketime = "@2026-12-22 12:00:00 x10";  // the 15 seconds of a fatal exit pass quickly
    o.width = width;
    o.height = height;
    o.alternate_screen = true;
    return o;
}

// A row of the pane, from 0.
std::string row(const std::string& screen, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n && at != npos; ++i) {
        at = screen.find('\n', at);
        if (at != npos) ++at;
    }
    if (at == npos) return {};
    return screen.substr(at, screen.find('\n', at) - at);
}

// The view is cut: a marker in the top right corner of the shown screen.
bool cut_marker(const std::string& screen, int width) {
    std::string top = row(screen, 0);
    int col = (width < 80 ? width : 80) - 1;
    return static_cast<int>(top.size()) > col && top[static_cast<std::size_t>(col)] == '^';
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct TermCase {
    std::string term;  // empty: TERM unset
    int width, height;
    bool alternate;    // the description has a second screen, left at the end
};

void PrintTo(const TermCase& c, std::ostream* os) {
    *os << "TERM=" << (c.term.empty() ? "(unset)" : c.term) << " " << c.width << "x" << c.height;
}

std::vector<TermCase> term_cases() {
    struct Kind {
        const char* term;
        bool alternate;
    };
    // Unset and unknown fall back to xterm-256color.
    const Kind kinds[] = {{"", true}, {"dumb", false}, {"vt100", false}, {"xterm-256color", true},
                          {"screen", true}, {"linux", false}, {"no-such-terminal", true}};
    const int sizes[][2] = {{60, 20}, {80, 25}, {132, 50}};
    std::vector<TermCase> out;
    for (const Kind& k : kinds)
        for (const auto& s : sizes) out.push_back(TermCase{k.term, s[0], s[1], k.alternate});
    return out;
}

std::string case_name(const ::testing::TestParamInfo<TermCase>& info) {
    std::string t = info.param.term.empty() ? "unset" : info.param.term;
    for (char& c : t)
        if (c == '-') c = '_';
    return t + "_" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class TerminalKinds : public ::testing::TestWithParam<TermCase> {};

TEST_P(TerminalKinds, TheDoorIsUsableOrSaysWhyNot) {
    const TermCase& c = GetParam();
    Node node;
    node.write("BELLCOTE.CFG", CONFIG_NO_RINGS);
    Door door(node, local(node, c.term, c.width, c.height));
    if (c.term == "dumb") {
        EXPECT_EQ(door.wait_exit(), 99);
        std::string s = door.screen();
        EXPECT_NE(s.find("bellcote: the terminal (TERM=dumb) cannot move its"), npos) << s;
        // Refused before anything else: no screen, no speaker.
        EXPECT_EQ(s.find("Bellcote V1.7"), npos) << s;
        EXPECT_FALSE(node.exists("speaker.wav"));
        return;
    }
    // The status rows are at the bottom of any size.
    ASSERT_TRUE(door.wait_for("#On=412")) << door.screen();
    door.type("hello");
    ASSERT_TRUE(door.wait_for("> hello")) << door.screen();
    door.key("Enter");
    ASSERT_TRUE(door.wait_for("Press Enter to Return to BBS:")) << door.screen();
    std::string s = door.screen();
    EXPECT_NE(s.find("Maximum Number of Rings Reached!"), npos) << s;
    EXPECT_NE(s.find("(Local) SYSOP"), npos) << s;
    EXPECT_NE(s.find("#On=412"), npos) << s;
    bool small = c.width < 80 || c.height < 25;
    EXPECT_EQ(cut_marker(s, c.width), small) << s;
    // A screen that fits is where it always was: the banner on the third row.
    if (!small) {
        EXPECT_EQ(row(s, 2).rfind("Bellcote V1.7", 0), 0u) << s;
    }
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 0);
    // The last lines stay on the terminal after the door, the status rows
    // do not where the screen is left.
    s = door.screen();
    EXPECT_NE(s.find("Returning to:"), npos) << s;
    EXPECT_NE(s.find("Maximum Number of Rings Reached!"), npos) << s;
    if (c.alternate) {
        EXPECT_EQ(s.find("#On=412"), npos) << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalKinds, ::testing::ValuesIn(term_cases()), case_name);

TEST(Terminal, EveryResizeRedrawsTheViewThatFits) {
    Node node;
    node.write("BELLCOTE.CFG", CONFIG_NO_RINGS);
    Door door(node, local(node, "xterm-256color", 80, 25));
    ASSERT_TRUE(door.wait_for("without paging.")) << door.screen();
    door.resize(60, 20);
    ASSERT_TRUE(door.wait_for("^\n")) << door.screen();
    door.type("hello");
    door.key("Enter");
    ASSERT_TRUE(door.wait_for("Press Enter to Return to BBS:")) << door.screen();
    std::string s = door.screen();
    EXPECT_TRUE(cut_marker(s, 60)) << s;
    EXPECT_NE(s.find("#On=412"), npos) << s;
    EXPECT_EQ(s.find("Bellcote V1.7"), npos) << s;  // the top rows are the ones cut
    door.resize(132, 50);
    ASSERT_TRUE(door.wait_for("Bellcote V1.7")) << door.screen();
    s = door.screen();
    EXPECT_FALSE(cut_marker(s, 132)) << s;
    EXPECT_EQ(row(s, 2).rfind("Bellcote V1.7", 0), 0u) << s;
    EXPECT_NE(s.find("Press Enter to Return to BBS:"), npos) << s;
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 0);
}

// A terminal smaller than the screen follows the cursor: the prompt the
// door waits at and the status rows are in view from the start, a long
// answer keeps its end in view, and the newest lines push the oldest out.
TEST(Terminal, ASmallTerminalFollowsTheCursor) {
    Node node;
    node.write("BELLCOTE.CFG", "I\r\n12\r\n\r\n3\r\n800\r\n1000\r\n5\r\n");
    Door door(node, local(node, "xterm-256color", 60, 20));
    ASSERT_TRUE(door.wait_for("#On=412")) << door.screen();
    std::string s = door.screen();
    EXPECT_NE(s.find("Why do you want to page the Sysop?"), npos) << s;
    EXPECT_NE(s.find("\n>\n"), npos) << s;  // the prompt, its blank cut by tmux
    EXPECT_NE(row(s, 2).find("Bellcote V1.7"), npos) << s;  // the top still fits
    EXPECT_TRUE(cut_marker(s, 60)) << s;
    EXPECT_NE(row(s, 18).find("(Local) SYSOP"), npos) << s;
    EXPECT_NE(row(s, 19).find("#On=412"), npos) << s;
    // The reason reaches past the terminal's 60 columns: its end is shown.
    door.type("The printer in the hall prints only question marks since 9AM");
    ASSERT_TRUE(door.wait_for("question marks since 9AM")) << door.screen();
    s = door.screen();
    EXPECT_EQ(s.find("> The printer"), npos) << s;
    EXPECT_NE(row(s, 19).find("#On=412"), npos) << s;
    door.key("Enter");
    // Twelve rings and the prompt after them need more rows than there are.
    ASSERT_TRUE(door.wait_for("Press Enter to Return to BBS:", 20s)) << door.screen();
    s = door.screen();
    EXPECT_NE(s.find("Maximum Number of Rings Reached!"), npos) << s;
    EXPECT_EQ(s.find("Bellcote V1.7"), npos) << s;
    EXPECT_EQ(row(s, 17).rfind("Press Enter to Return to BBS:", 0), 0u) << s;
    EXPECT_NE(row(s, 18).find("(Local) SYSOP"), npos) << s;
    EXPECT_TRUE(cut_marker(s, 60)) << s;
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 0);
}

TEST(Terminal, AFatalExitsMessageAndItsLogStayOnTheTerminal) {
    Node node;
    RunOptions o = local(node, "xterm-256color", 80, 25);
    o.args = {"C:\\BELLCOTE.CFG"};  // too few: the usage text and a fatal exit
    Door door(node, o);
    EXPECT_EQ(door.wait_exit(), 99);
    std::string s = door.screen();
    EXPECT_NE(s.find("Usage:"), npos) << s;
    EXPECT_NE(s.find("More:    bellcote --help, and the README"), npos) << s;
    EXPECT_NE(s.find("Error:  Invalid command parameters"), npos) << s;
    EXPECT_NE(s.find("bellcote: the error is logged in " + node.path("$door.err").string()), npos) << s;
}

// Standard output is not a terminal: the screen stays in memory and the
// usage text and the fatal exit go to standard error.
struct RedirectCase {
    const char* name;
    bool stderr_to_file;
};

class OutputToAFile : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(OutputToAFile, TheUsageAndTheFatalExitGoToStandardError) {
    Node node;
    RunOptions o = local(node, "xterm-256color", 80, 25);
    o.args = {};
    std::string out = node.path("out.txt").string(), err = node.path("err.txt").string();
    std::string redirect = "exec \"$@\" >" + e2e::shell_quote(out);
    if (GetParam().stderr_to_file) redirect += " 2>" + e2e::shell_quote(err);
    o.wrapper = {"sh", "-c", redirect, "sh"};
    Door door(node, o);
    EXPECT_EQ(door.wait_exit(), 99);
    std::string text = GetParam().stderr_to_file ? read_file(err) : door.screen();
    EXPECT_NE(text.find("Usage:    CONFIG_FILE SYSTEM_DIR [LOCAL]\n"), npos) << text;
    EXPECT_NE(text.find("Example: quolib quolib.cnf c:\\pcb2 LOCAL\n"), npos) << text;
    EXPECT_NE(text.find("More:    bellcote --help, and the README\n"), npos) << text;
    EXPECT_NE(text.find("Error:  Invalid command parameters\n"), npos) << text;
    EXPECT_NE(text.find("\nbellcote: the error is logged in " + node.path("$door.err").string()), npos) << text;
    EXPECT_EQ(text.find('\x1b'), npos);
    EXPECT_EQ(text.find('\r'), npos);
    EXPECT_EQ(read_file(out), "");
    if (GetParam().stderr_to_file) {
        EXPECT_EQ(door.screen().find("Usage:"), npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminal, OutputToAFile,
                         ::testing::Values(RedirectCase{"StderrOnTheTerminal", false}, RedirectCase{"StderrToAFile", true}),
                         [](const ::testing::TestParamInfo<RedirectCase>& i) { return std::string(i.param.name); });

// A LOCAL run has no caller: the sysop's keyboard is all it waits on. With
// standard output elsewhere it takes the controlling terminal; with none
// it says so at once instead of waiting for ever.
TEST(Terminal, ALocalRunWithOutputElsewhereUsesTheControllingTerminal) {
    Node node;
    node.write("BELLCOTE.CFG", CONFIG_NO_RINGS);
    RunOptions o = local(node, "xterm-256color", 80, 25);
    std::string out = node.path("out.txt").string();
    o.wrapper = {"sh", "-c", "exec \"$@\" >" + e2e::shell_quote(out), "sh"};
    Door door(node, o);
    ASSERT_TRUE(door.wait_for("#On=412")) << door.screen();
    door.type("hello");
    door.key("Enter");
    ASSERT_TRUE(door.wait_for("Press Enter to Return to BBS:")) << door.screen();
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 0) << door.screen();
    EXPECT_EQ(read_file(out), "");
}

TEST(Terminal, ALocalRunWithoutAnyTerminalIsRefusedAtOnce) {
    Node node;
    RunOptions o = local(node, "xterm-256color", 80, 25);
    std::string out = node.path("out.txt").string(), err = node.path("err.txt").string();
    // A session of its own: no controlling terminal.
    o.wrapper = {"setsid", "-w", "sh", "-c",
                 "exec \"$@\" </dev/null >" + e2e::shell_quote(out) + " 2>" + e2e::shell_quote(err), "sh"};
    std::string users = node.read("USERS");
    Door door(node, o);
    EXPECT_EQ(door.wait_exit(5s), 99);
    EXPECT_EQ(read_file(err),
              "bellcote: a run without a caller needs the sysop's terminal: standard output is not one and there is no "
              "controlling terminal\n");
    EXPECT_EQ(read_file(out), "");
    EXPECT_FALSE(node.exists("CALLER"));
    EXPECT_FALSE(node.exists("$door.err"));
    EXPECT_EQ(node.read("USERS"), users);
}

}  // namespace
