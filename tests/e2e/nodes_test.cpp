// Two doors on nodes 1 and 2 of one board, sharing its node status file:
// a chat request from node 2 reaches node 1's caller, and the sysop's
// node listing on node 1 shows both nodes.
#include <sys/time.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;
using e2e::run_capture;
using e2e::shell_quote;

std::string tool_path(const std::string& name) {
    return (std::filesystem::path(BELLCOTE_BIN).parent_path() / "tools" / name).string();
}

std::string tool(const std::string& name, const std::string& args) {
    return run_capture(shell_quote(tool_path(name)) + " " + args + " 2>&1");
}

// The example node as a board: C:\NODEn holds node n's PCBOARD.DAT and
// PCBOARD.SYS; the users file, the caller logs C:\CALLERn and the node
// status file C:\NODES are shared. The caller logged on five minutes ago.
void add_node(const Node& board, int n, const std::string& first, const std::string& full) {
    std::filesystem::create_directory(board.path("NODE" + std::to_string(n)));
    std::string dat = "NODE" + std::to_string(n) + "/PCBOARD.DAT";
    board.write(dat, board.read("PCBOARD.DAT"));
    board.set_line(dat, 41, "C:\\NODES");
    board.set_line(dat, 90, "-1");
    board.set_line(dat, 91, std::to_string(n));
    std::string sys = "NODE" + std::to_string(n) + "/PCBOARD.SYS";
    board.write(sys, board.read("PCBOARD.SYS"));
    std::time_t now = std::time(nullptr) - 5 * 60;
    std::tm tm{};
    localtime_r(&now, &tm);
    char logon[6];
    std::snprintf(logon, sizeof logon, "%02d:%02d", tm.tm_hour, tm.tm_min);
    tool("pcbsys", "set-sys " + shell_quote(board.path(sys).string()) + " sys_first_name=" + first +
                       " " + shell_quote("sys_full_name=" + full) + " sys_logon_minute=" +
                       std::to_string(tm.tm_hour * 60 + tm.tm_min) + " sys_logon_time=" + logon);
}

RunOptions on_node(const Node& board, int n) {
    RunOptions o;
    o.args = {"C:\\BELLCOTE.CFG", "C:\\NODE" + std::to_string(n)};
    o.env["BELLCOTE_DRIVE_C"] = board.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.env["NOCD"] = "1";
    return o;
}

void modified_minutes_ago(const Node& board, const std::string& name, int minutes) {
    std::time_t t = std::time(nullptr) - minutes * 60;
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(board.path(name).c_str(), tv), 0);
}

TEST(Nodes, AChatRequestAndTheListingAcrossTwoDoors) {
    Node board;
    board.plain_config();
    add_node(board, 1, "JOHN", "JOHN DOE");
    add_node(board, 2, "JANE", "JANE SMITH");
    std::string nodes = shell_quote(board.path("NODES").string());
    tool("nodestat", "make " + nodes + " 10");
    // What PCBoard writes before it runs a door.
    tool("nodestat", "set " + nodes + " 1 letter=D 'name=JOHN DOE' 'city=SEASIDE, ME' in_use=1");
    tool("nodestat", "set " + nodes + " 2 letter=D 'name=JANE SMITH' 'city=AKRON, OH' in_use=1");
    tool("nodestat", "set " + nodes + " 3 letter=A 'name=ANNE AVAIL' in_use=1");

    Door one(board, on_node(board, 1));
    Door two(board, on_node(board, 2));
    ASSERT_TRUE(one.wait_for("without paging.")) << one.screen();
    ASSERT_TRUE(two.wait_for("without paging.")) << two.screen();
    two.key("F10");
    ASSERT_TRUE(two.wait_for("Press (ESC) to exit chat mode.")) << two.screen();
    std::string shown = tool("nodestat", "show " + nodes);
    EXPECT_NE(shown.find("node 2 in_use=1 letter='C' request=0 name=\"JANE SMITH\""), std::string::npos) << shown;
    tool("nodestat", "request " + nodes + " 1 2");
    // The waiting door looks at seconds 10, 20 and 40 of each minute.
    ASSERT_TRUE(one.wait_for("(JANE SMITH) on node (2) wants to CHAT with you!", 70s)) << one.screen();
    shown = tool("nodestat", "show " + nodes);
    EXPECT_NE(shown.find("node 1 in_use=1 letter='D' request=0"), std::string::npos) << shown;

    // Set just before the listing: the wait for the request may take a
    // minute, and a minute's step between the two may still add one.
    modified_minutes_ago(board, "CALLER2", 90);
    one.key("M-m");
    ASSERT_TRUE(one.wait_for("= Node available for CHAT request.")) << one.screen();
    std::string screen = one.screen();
    EXPECT_NE(screen.find("Node         Status         Idle Time         Caller Name and Location"), std::string::npos) << screen;
    // Node 1's caller has not been logged yet: no caller log, no idle time.
    EXPECT_NE(screen.find("  1  Running a DOOR                *  JOHN DOE - SEASIDE, ME"), std::string::npos) << screen;
    EXPECT_TRUE(screen.find("  2  Chatting with Sysop      90 min  JANE SMITH - ") != std::string::npos ||
                screen.find("  2  Chatting with Sysop      91 min  JANE SMITH - ") != std::string::npos)
        << screen;
    EXPECT_NE(screen.find("  3 *Available for Chat            *  ANNE AVAIL\n"), std::string::npos) << screen;
    two.key("Escape");
}

}  // namespace
