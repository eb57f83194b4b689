// The door under BBS hosts of today: a host that hands the door the
// caller's socket with DOOR32.SYS, and a host that runs doors in a cooked
// pseudo-terminal with DOOR.SYS.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/caller.h"
#include "e2e/harness.h"
#include "e2e/hosted_call.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;
using e2e::Wire;
namespace fs = std::filesystem;

RunOptions base(const Node& node) {
    RunOptions o;
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.faketime = "@2026-12-22 10:05:10";
    return o;
}

std::uint16_t word_at(const std::string& s, std::size_t off) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[off]) | (static_cast<unsigned char>(s[off + 1]) << 8));
}

// One call through the test host: the caller dials, pages and is answered.
void call_through_host(Node& node, const std::string& user_number) {
    fs::path port_file = node.path("host.port");
    fs::remove(port_file);
    RunOptions o = base(node);
    o.wrapper = e2e::modern_host(port_file, node.path("DOOR32.SYS"), 1, std::stoi(user_number));
    o.args = {"--dropfile", "C:\\DOOR32.SYS", "C:\\BELLCOTE.CFG"};
    Door door(node, o);
    int port = e2e::read_port(port_file);
    ASSERT_GT(port, 0) << door.screen();
    Wire caller;
    ASSERT_TRUE(caller.dial(port));
    caller.strip_telnet = true;
    ASSERT_TRUE(caller.wait_for("Why do you want to page the Sysop?")) << door.screen();
    caller.send("Help with a door\r");
    ASSERT_TRUE(caller.wait_for("Ring 1")) << door.screen();
    std::string seen = e2e::emulated_screen(caller.data());
    EXPECT_NE(seen.find("Bellcote"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Why do you want to page the Sysop?"), std::string::npos) << seen;
    EXPECT_NE(seen.find("> Help with a door"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Ringing The Sysop!"), std::string::npos) << seen;
    EXPECT_NE(door.screen().find("ANN LEE"), std::string::npos) << door.screen();
    door.type("x");
    EXPECT_TRUE(caller.wait_for("Returning to:")) << door.screen();
    EXPECT_EQ(door.wait_exit(), 0) << door.screen();
    EXPECT_FALSE(node.exists("DOOR32.SYS")) << "the host took its drop file back";
}

TEST(ModernHost, Door32WithTheCallersSocketAndTheCallersRecordKept) {
    Node node;
    node.plain_config();
    call_through_host(node, "4");
    std::string users = node.read("BCDATA/USERS");
    ASSERT_EQ(users.size(), 4u * 400);
    EXPECT_EQ(users.substr(3 * 400, 7), "ANN LEE");
    EXPECT_EQ(word_at(users, 3 * 400 + 108), 1);
    EXPECT_NE(node.read("BCDATA/CALLER1").find("Help with a door"), std::string::npos);
    // The same caller again: the record found, one more call counted.
    call_through_host(node, "4");
    users = node.read("BCDATA/USERS");
    ASSERT_EQ(users.size(), 4u * 400);
    EXPECT_EQ(word_at(users, 3 * 400 + 108), 2);
}

// A host that runs the door in a cooked pseudo-terminal (the tmux pane)
// with the caller on it, and DOOR.SYS.
TEST(ModernHost, DoorSysInACookedTerminalWithTheStdioLine) {
    Node node;
    node.plain_config();
    std::string drop = e2e::door_sys();
    node.write("DOOR.SYS", drop);
    RunOptions o = base(node);
    o.args = {"--dropfile", "C:\\DOOR.SYS", "--line", "stdio", "C:\\BELLCOTE.CFG"};
    o.wrapper = {"sh", "-c", "stty -g >before.stty; \"$@\"; rc=$?; stty -g >after.stty; exit $rc", "sh"};
    Door door(node, o);
    ASSERT_TRUE(door.wait_for("Why do you want to page the Sysop?")) << door.screen();
    door.type("Just saying hello");
    door.key("Enter");
    ASSERT_TRUE(door.wait_for("Ringing The Sysop!")) << door.screen();
    // The sysop's screen is in memory: the key that ends the ringing comes
    // from the caller's terminal here.
    door.type(" ");
    EXPECT_EQ(door.wait_exit(), 0) << door.screen();
    EXPECT_EQ(node.read("after.stty"), node.read("before.stty"));
    EXPECT_NE(node.read("BCDATA/CALLER1").find("Just saying hello"), std::string::npos);
    EXPECT_EQ(node.read("DOOR.SYS"), drop) << "the host's file is only read";
}

}  // namespace

namespace {

// Killed at any moment, also while it writes the caller back, the door
// leaves its data folder with whole records only.
TEST(ModernHost, AKilledDoorLeavesOnlyWholeRecords) {
    Node node;
    node.plain_config();
    const std::string door32 = "0\r\n-1\r\n38400\r\nTesthost\r\n3\r\nAnn Lee\r\nannie\r\n30\r\n45\r\n1\r\n1\r\n";
    for (int delay_ms : {0, 5, 10, 20, 40, 80, 160, 320}) {
        node.write("DOOR32.SYS", door32);
        RunOptions o = base(node);
        o.args = {"--dropfile", "C:\\DOOR32.SYS", "C:\\BELLCOTE.CFG"};
        o.env["NOCD"] = "1";
        Door door(node, o);
        if (delay_ms >= 80) {
            // Far enough in for the ringing; the sysop's key starts the write-back.
            door.wait_for("Why do you want", 5s);
            door.key("Enter");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms % 80));
        door.signal(SIGKILL);
        door.wait_exit(5s);
        if (node.exists("BCDATA/USERS")) {
            EXPECT_EQ(node.read("BCDATA/USERS").size() % 400, 0u) << delay_ms;
        }
        if (node.exists("BCDATA/NODE1/PCBOARD.SYS")) {
            EXPECT_EQ(node.read("BCDATA/NODE1/PCBOARD.SYS").size(), 144u) << delay_ms;
        }
        if (node.exists("BCDATA/CALLER1")) {
            EXPECT_EQ(node.read("BCDATA/CALLER1").size() % 64, 0u) << delay_ms;
        }
    }
}

}  // namespace

namespace {

// A drop-file start that names no line the door can open ends before the
// door writes anything, and says what to give it.
TEST(ModernHost, ADropFileWithoutAUsableLineWritesNothing) {
    struct Case {
        const char* file;
        const char* content;
        const char* hint;
    };
    const Case cases[] = {
        {"DOOR32.SYS", "1\r\n3\r\n38400\r\nTesthost\r\n3\r\nAnn Lee\r\nannie\r\n30\r\n45\r\n1\r\n1\r\n", "BELLCOTE_SERIAL"},
        {"DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nBob Stone\r\n", "--line"},
    };
    for (const Case& k : cases) {
        Node node;
        node.plain_config();
        node.write(k.file, k.content);
        RunOptions o = base(node);
        o.args = {"--dropfile", std::string("C:\\") + k.file, "C:\\BELLCOTE.CFG"};
        Door door(node, o);
        ASSERT_TRUE(door.wait_for("(15 second delay) Press (Enter):")) << door.screen();
        door.key("Enter");
        EXPECT_EQ(door.wait_exit(), 99) << k.file;
        EXPECT_FALSE(node.exists("BCDATA")) << k.file;
        EXPECT_NE(node.read("$door.err").find(k.hint), std::string::npos) << node.read("$door.err");
    }
}

}  // namespace

namespace {

// A sysop's console that cannot be used is named in $door.err and on
// standard error (here a file of the host's), and the call goes on with the
// sysop's screen in memory.
TEST(ModernHost, AConsoleThatCannotBeUsedIsReportedAndTheCallGoesOn) {
    struct Case {
        const char* device;
        const char* reason;
    };
    for (const Case& k : {Case{"/nonexistent/pts/9", "No such file or directory"}, Case{"/dev/null", "not a terminal"}}) {
        Node node;
        node.plain_config();
        node.write("DOOR32.SYS", "2\r\n-1\r\n38400\r\nTesthost\r\n3\r\nAnn Lee\r\nannie\r\n30\r\n45\r\n1\r\n1\r\n");
        RunOptions o = base(node);
        o.env["BELLCOTE_CONSOLE"] = k.device;
        o.args = {"--dropfile", "C:\\DOOR32.SYS", "C:\\BELLCOTE.CFG"};
        o.wrapper = {"sh", "-c", "\"$@\" 2>host.err", "sh"};
        Door door(node, o);
        ASSERT_TRUE(door.wait_for("Why do you want to page the Sysop?")) << door.screen();
        door.type("Hello");
        door.key("Enter");
        ASSERT_TRUE(door.wait_for("Ringing The Sysop!")) << door.screen();
        door.type(" ");
        EXPECT_EQ(door.wait_exit(), 0) << door.screen();
        std::string expected = std::string("BELLCOTE_CONSOLE=") + k.device + " cannot be used: " + k.reason;
        EXPECT_NE(node.read("$door.err").find(expected), std::string::npos) << node.read("$door.err");
        EXPECT_NE(node.read("host.err").find(expected), std::string::npos) << node.read("host.err");
    }
}

}  // namespace
