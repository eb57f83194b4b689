// The sysop away from the door's terminal: every door serves its console,
// and bellcote-sysop --once lists the board's nodes, a paging one with its
// caller and reason, under the hosts of today (a DOOR.SYS door in the
// host's cooked pseudo-terminal with no BELLCOTE_CONSOLE, a DOOR32.SYS door
// on the caller's socket). Each test has a sysop folder of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/caller.h"
#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;
using e2e::shell_quote;
using e2e::Wire;
namespace fs = std::filesystem;
constexpr auto npos = std::string::npos;

std::string sysop(const fs::path& dir, const std::string& args) {
    return e2e::run_capture("BELLCOTE_SYSOP_DIR=" + shell_quote(dir.string()) + " " + shell_quote(BELLCOTE_SYSOP_BIN) +
                            " " + args + " 2>&1; echo \"exit=$?\"");
}

// Asks --once until it shows the text; the last answer stays in `last`.
bool once_shows(const fs::path& dir, const std::string& text, std::string& last,
                std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        last = sysop(dir, "--once");
        if (last.find(text) != npos) return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

RunOptions host_run(const Node& node, const fs::path& sysop_dir) {
    RunOptions o;
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.env["BELLCOTE_SYSOP_DIR"] = sysop_dir.string();
    o.unset_env.push_back("BELLCOTE_CONSOLE");
    return o;
}

int read_port(const fs::path& file) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(file);
        int port = 0;
        if (in >> port && port > 0) return port;
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

std::size_t sockets_in(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".sock") ++n;
    return n;
}

// The door in the host's cooked pseudo-terminal (the tmux pane is the
// caller's terminal): its screen has no terminal, yet the sysop sees the page.
TEST(SysopView, ADoorSysDoorInACookedTerminalIsListedAsPaging) {
    Node node;
    node.plain_config();
    fs::path dir = node.path("sysop");
    std::string drop;
    const char* fields[] = {"COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Bob Stone", "Harbour Town, ME",
                            "207-555-0102", "207-555-0103", "SECRET", "40", "12", "12/20/26", "1980", "33", "GR"};
    for (const char* f : fields) drop += std::string(f) + "\r\n";
    node.write("DOOR.SYS", drop);
    RunOptions o = host_run(node, dir);
    o.args = {"--dropfile", "C:\\DOOR.SYS", "--line", "stdio", "C:\\BELLCOTE.CFG"};
    Door door(node, o);
    ASSERT_TRUE(door.wait_for("Why do you want to page the Sysop?")) << door.screen();
    std::string once;
    // The door writes its node record at the start, as PCBoard would.
    ASSERT_TRUE(once_shows(dir, "  node 1  Running a DOOR  BOB STONE, HARBOUR TOWN, ME\n", once)) << once;
    door.type("Just saying hello");
    door.key("Enter");
    ASSERT_TRUE(door.wait_for("Ringing The Sysop!")) << door.screen();
    ASSERT_TRUE(once_shows(dir, "PAGING for", once)) << once;
    EXPECT_NE(once.find("  node 1  PAGING for 0:0"), npos) << once;
    EXPECT_NE(once.find("BOB STONE, HARBOUR TOWN, ME  reason: Just saying hello\n"), npos) << once;
    EXPECT_NE(once.find(fs::canonical(node.path("BCDATA")).string() + "/NODESTAT)\n"), npos) << once;
    EXPECT_NE(once.find("exit=0"), npos) << once;
    door.type(" ");  // the caller gives up
    EXPECT_EQ(door.wait_exit(), 0) << door.screen();
    once = sysop(dir, "--once");
    EXPECT_NE(once.find("No door serves its console here.\nexit=0"), npos) << once;
    EXPECT_EQ(sockets_in(dir), 0u);
}

// A host of today that hands the door the caller's socket with DOOR32.SYS.
TEST(SysopView, ADoor32SocketDoorIsListedAsPaging) {
    Node node;
    node.plain_config();
    fs::path dir = node.path("sysop");
    fs::path port_file = node.path("host.port");
    RunOptions o = host_run(node, dir);
    o.wrapper = {"/usr/bin/python3", std::string(BELLCOTE_SOURCE_DIR) + "/tests/e2e/modern_host.py", port_file.string(),
                 node.path("DOOR32.SYS").string(), "1", "4", "--"};
    o.args = {"--dropfile", "C:\\DOOR32.SYS", "C:\\BELLCOTE.CFG"};
    Door door(node, o);
    int port = read_port(port_file);
    ASSERT_GT(port, 0) << door.screen();
    Wire caller;
    ASSERT_TRUE(caller.dial(port));
    caller.strip_telnet = true;
    ASSERT_TRUE(caller.wait_for("Why do you want to page the Sysop?")) << door.screen();
    caller.send("Help with a door\r");
    ASSERT_TRUE(caller.wait_for("Ring 1")) << door.screen();
    std::string once;
    ASSERT_TRUE(once_shows(dir, "PAGING for", once)) << once;
    EXPECT_NE(once.find("Testhost 1.0 ("), npos) << once;
    EXPECT_NE(once.find("  node 1  PAGING for "), npos) << once;
    EXPECT_NE(once.find("  ANN LEE  reason: Help with a door\n"), npos) << once;
    door.type("x");  // the sysop's key at the door's own screen
    EXPECT_TRUE(caller.wait_for("Returning to:")) << door.screen();
    EXPECT_EQ(door.wait_exit(), 0) << door.screen();
}

// The board named by its node status file is listed from that file also
// when no door runs; a caller's control byte shows as its glyph.
TEST(SysopView, ANamedBoardIsListedFromItsNodeStatusFile) {
    Node node;
    fs::path dir = node.path("sysop");
    std::string nodes = node.path("NODES").string();
    std::string nodestat = (fs::path(BELLCOTE_BIN).parent_path() / "tools" / "nodestat").string();
    e2e::run_capture(shell_quote(nodestat) + " make " + shell_quote(nodes) + " 10");
    e2e::run_capture(shell_quote(nodestat) + " set " + shell_quote(nodes) + " 2 letter=D " +
                     shell_quote("name=AN\x01N REED") + " 'city=BATH, ME' in_use=1");
    e2e::run_capture(shell_quote(nodestat) + " set " + shell_quote(nodes) + " 3 letter=C 'name=CARL MAYS' in_use=1");
    e2e::run_capture(shell_quote(nodestat) + " set " + shell_quote(nodes) + " 4 letter=D 'name=NOT IN USE' in_use=0");
    std::string once = sysop(dir, "--once --board " + shell_quote(nodes));
    EXPECT_EQ(once, "Board (" + fs::canonical(nodes).string() +
                        ")\n"
                        "  node 2  Running a DOOR  AN\u263AN REED - BATH, ME\n"
                        "  node 3  Chatting with Sysop  CARL MAYS\n"
                        "exit=0\n");
    once = sysop(dir, "--once --board " + shell_quote(node.path("NO-SUCH-BOARD").string()));
    EXPECT_NE(once.find("no such board"), npos) << once;
    EXPECT_NE(once.find("exit=1"), npos) << once;
    EXPECT_NE(sysop(dir, "--version").find("bellcote-sysop 1."), npos);
    EXPECT_NE(sysop(dir, "--help").find("--board PATH"), npos);
    EXPECT_NE(sysop(dir, "--bogus").find("exit=2"), npos);
}

// A door killed on its node leaves its socket; the next door on the node
// replaces it and is listed.
TEST(SysopView, AKilledDoorsSocketDoesNotStopTheNextDoor) {
    Node node;
    node.plain_config();
    fs::path dir = node.path("sysop");
    RunOptions o = host_run(node, dir);
    o.args = {"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"};
    std::string once;
    {
        Door first(node, o);
        ASSERT_TRUE(first.wait_for("without paging.")) << first.screen();
        ASSERT_TRUE(once_shows(dir, "  node 1  in the door  SYSOP", once)) << once;
        ASSERT_TRUE(first.signal(SIGKILL));
        EXPECT_NE(first.wait_exit(5s), -1);
    }
    EXPECT_EQ(sockets_in(dir), 1u);
    EXPECT_NE(sysop(dir, "--once").find("No door serves its console here."), npos);
    Door second(node, o);
    ASSERT_TRUE(second.wait_for("without paging.")) << second.screen();
    ASSERT_TRUE(once_shows(dir, "  node 1  in the door  SYSOP", once)) << once;
    EXPECT_EQ(sockets_in(dir), 1u);
    EXPECT_EQ(node.read("$door.err").find("another door serves"), npos) << node.read("$door.err");
    second.type("\r");
    EXPECT_EQ(second.wait_exit(), 0) << second.screen();
}

}  // namespace
