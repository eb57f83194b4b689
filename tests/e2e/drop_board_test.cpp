// A board on a host of today, through the project's host stand-in: two
// callers on two nodes of one data folder, one handed over with DOOR32.SYS
// and its socket, one with DOOR.SYS in a pseudo-terminal. The door keeps
// what PCBoard would have kept: the caller logs, the node records, the
// caller's record from call to call.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/caller.h"
#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Node;
using e2e::Pane;
using e2e::RunOptions;
using e2e::Wire;
namespace fs = std::filesystem;

std::string tool(const std::string& name, const std::string& args) {
    std::string path = (fs::path(BELLCOTE_BIN).parent_path() / "tools" / name).string();
    return e2e::run_capture(e2e::shell_quote(path) + " " + args + " 2>&1");
}

// One door started by the stand-in host for one caller.
struct HostCall {
    std::string mode;      // socket, pty
    std::string drop;      // DOOR32.SYS, DOOR.SYS
    int node;
    int user;
    std::string name, city, baud;
    std::map<std::string, std::string> env;
};

RunOptions host_options(const Node& board, const HostCall& c) {
    fs::path folder = board.path("host/node" + std::to_string(c.node));
    fs::create_directories(folder);
    fs::path port_file = folder / "port";
    fs::remove(port_file);
    RunOptions o;
    o.env["BELLCOTE_DRIVE_C"] = board.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    for (const auto& [k, v] : c.env) o.env[k] = v;
    o.wrapper = e2e::modern_host(port_file, folder / c.drop, c.node, c.user,
                                 {"--mode", c.mode, "--name", c.name, "--city", c.city, "--baud", c.baud});
    o.args = {"--dropfile", "{dropFilePath}"};
    if (c.mode == "pty") o.args.insert(o.args.end(), {"--line", "stdio"});
    o.args.push_back("C:\\BELLCOTE.CFG");
    return o;
}

int host_port(const Node& board, int node) {
    std::string t = e2e::wait_for_file(board.path("host/node" + std::to_string(node) + "/port"));
    return t.empty() ? -1 : std::stoi(t);
}

std::string first_record(const Node& board, const std::string& log) {
    std::string all = board.exists(log) ? board.read(log) : "";
    return all.substr(0, 62);
}

TEST(DropBoard, TwoCallersOnTwoNodesAreKeptAsTheBbsWould) {
    Node board;
    board.plain_config();
    fs::create_directories(board.path("BCDATA/NODE1"));
    board.write("BCDATA/NODE1/QUOCHAT", "Welcome to the chat on node one.\r\n");

    // Node 2's sysop watches on a terminal of its own, which nothing else reads.
    fs::path console_name = board.path("console.tty");
    Pane console("tty > " + e2e::shell_quote(console_name.string()) + "; exec sleep 600", 80, 25);
    std::string console_tty = e2e::wait_for_file(console_name);
    ASSERT_FALSE(console_tty.empty());

    Door one(board, host_options(board, {"socket", "DOOR32.SYS", 1, 4, "Ann Lee", "", "115200", {}}));
    Wire ann;
    ASSERT_TRUE(ann.dial(host_port(board, 1)));
    ann.strip_telnet = true;
    ASSERT_TRUE(ann.wait_for("Why do you want to page the Sysop?")) << one.screen();

    Door two(board, host_options(board, {"pty", "DOOR.SYS", 2, 7, "Bob Stone", "Akron, OH", "38400",
                                         {{"BELLCOTE_CONSOLE", console_tty}}}));
    Wire bob;
    ASSERT_TRUE(bob.dial(host_port(board, 2)));
    ASSERT_TRUE(bob.wait_for("Why do you want to page the Sysop?")) << console.screen();

    // Each caller log begins with its caller's log-on line.
    EXPECT_NE(first_record(board, "BCDATA/CALLER1").find(" (1) ANN LEE (115200)"), std::string::npos)
        << board.read("BCDATA/CALLER1");
    EXPECT_NE(first_record(board, "BCDATA/CALLER2").find(" (2) BOB STONE (38400) AKRON, OH"), std::string::npos)
        << board.read("BCDATA/CALLER2");
    // A caller of 115200 is shown at 115200 (the sysop's screen may come a
    // moment after the caller's).
    EXPECT_TRUE(one.wait_for("(115200E) ANN LEE")) << one.screen();

    // Both nodes are listed on either, in a door, with their callers.
    std::string nodes = e2e::shell_quote(board.path("BCDATA/NODESTAT").string());
    std::string shown = tool("nodestat", "show " + nodes);
    EXPECT_NE(shown.find("node 1 in_use=1 letter='D' request=0 name=\"ANN LEE\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("node 2 in_use=1 letter='D' request=0 name=\"BOB STONE\" city=\"AKRON, OH\""),
              std::string::npos)
        << shown;
    auto listing = [](const std::function<void()>& alt_m, const std::function<std::string()>& screen) {
        alt_m();
        auto end = std::chrono::steady_clock::now() + 10s;
        while (screen().find("= Node available for CHAT request.") == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        std::string s = screen();
        EXPECT_NE(s.find("  1  Running a DOOR"), std::string::npos) << s;
        EXPECT_NE(s.find("ANN LEE"), std::string::npos) << s;
        EXPECT_NE(s.find("  2  Running a DOOR"), std::string::npos) << s;
        EXPECT_NE(s.find("BOB STONE - AKRON, OH"), std::string::npos) << s;
    };
    listing([&] { one.key("M-m"); }, [&] { return one.screen(); });
    listing([&] { console.key("M-m"); }, [&] { return console.screen(); });

    // A chat request from node 2 names node 2's caller; the waiting door
    // looks at seconds 10, 20 and 40 of each minute, so up to 30 s apart
    // (from second 40 to the next minute's 10).
    tool("nodestat", "request " + nodes + " 1 2");
    EXPECT_TRUE(ann.wait_for("(BOB STONE) on node (2) wants to CHAT with you!", 40s)) << one.screen();

    // Ann pages and the sysop chats: the node's own QUOCHAT is shown.
    ann.send("Help with a door\r");
    ASSERT_TRUE(ann.wait_for("Ring 1")) << one.screen();
    one.key("F10");
    EXPECT_TRUE(ann.wait_for("Welcome to the chat on node one.")) << one.screen();
    one.key("Escape");
    EXPECT_EQ(one.wait_exit(), 0) << one.screen();
    // Bob hangs up at the prompt.
    bob.hang_up();
    EXPECT_EQ(two.wait_exit(), 0) << two.screen();

    shown = tool("nodestat", "show " + nodes);
    EXPECT_EQ(shown.find("in_use=1"), std::string::npos) << shown;
    std::string log1 = board.read("BCDATA/CALLER1"), log2 = board.read("BCDATA/CALLER2");
    EXPECT_NE(log1.find("ANN LEE Back to the BBS"), std::string::npos) << log1;
    EXPECT_NE(log2.find("BOB STONE Off Abnormally"), std::string::npos) << log2;
    EXPECT_EQ(log2.find("Back to the BBS"), std::string::npos) << log2;

    // Ann again, through the other drop file: her record takes its city.
    Door three(board, host_options(board, {"pty", "DOOR.SYS", 1, 4, "Ann Lee", "Portland, ME", "38400", {}}));
    Wire again;
    ASSERT_TRUE(again.dial(host_port(board, 1)));
    ASSERT_TRUE(again.wait_for("Why do you want to page the Sysop?"));
    again.send("Back again\r");
    ASSERT_TRUE(again.wait_for("Ring 1"));
    again.send(" ");  // a key of the caller's stops the ringing
    EXPECT_EQ(three.wait_exit(), 0);
    std::string users = board.read("BCDATA/USERS");
    ASSERT_GE(users.size(), 4u * 400);
    EXPECT_EQ(users.substr(3 * 400, 7), "ANN LEE");
    EXPECT_EQ(users.substr(3 * 400 + 25, 12), "PORTLAND, ME");
    EXPECT_FALSE(board.exists("BCDATA/USERS.OLD"));
}

}  // namespace
