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

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "e2e/caller.h"
#include "e2e/harness.h"
#include "e2e/hosted_call.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Host;
using e2e::HostedCall;
using e2e::caller_sees;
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
    node.write("DOOR.SYS", e2e::door_sys());
    RunOptions o = e2e::seat_run(node, dir);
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
    RunOptions o = e2e::seat_run(node, dir);
    o.wrapper = e2e::modern_host(port_file, node.path("DOOR32.SYS"), 1, 4);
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
    RunOptions o = e2e::seat_run(node, dir);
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

// bellcote-sysop live in a terminal of its own (tmux), on a sysop folder.
std::unique_ptr<e2e::Pane> sysop_pane(const fs::path& dir, const std::string& args, bool log = false,
                                      const std::string& env = "") {
    std::string cmd = "BELLCOTE_SYSOP_DIR=" + shell_quote(dir.string()) + " LANG=C.UTF-8 TERM=tmux-256color " + env +
                      " " + shell_quote(BELLCOTE_SYSOP_BIN) + " " + args +
                      "; echo SYSOP-EXIT=$?; stty -a | grep -q -- -icanon && echo LEFT-RAW || echo COOKED; sleep 600";
    return std::make_unique<e2e::Pane>(cmd, 80, 25, log);
}

// Another user's process that reaches the socket (the folder's group given
// to it by hand, not by the user database) is refused by the door, which
// logs it, and bellcote-sysop says why, the live view once and not at every
// look at the folder; by the user database a member of the folder's group
// is let in.
TEST(SysopView, AProcessOfAnotherUserIsRefusedUnlessInTheFoldersGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
    passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    const gid_t nobodys_group = nobody->pw_gid;
    struct Case {
        gid_t folder_group;
        std::string shown;
        bool refused;
    } cases[] = {
        {0, "sock: bellcote: refused: nobody is not root, root or a member of the group root\n", true},
        {nobodys_group, "  node 1  in the door  SYSOP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Node node;
        node.plain_config();
        fs::permissions(node.dir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::path dir = node.path("sysop");
        fs::create_directory(dir);
        ASSERT_EQ(::chown(dir.c_str(), 0, c.folder_group), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 02770), 0);
        RunOptions o = e2e::seat_run(node, dir);
        o.args = {"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"};
        Door door(node, o);
        ASSERT_TRUE(door.wait_for("without paging.")) << door.screen();
        std::string once;
        ASSERT_TRUE(once_shows(dir, "  node 1  in the door  SYSOP", once)) << once;
        std::string setpriv = "setpriv --reuid=nobody --regid=" + std::to_string(nobodys_group) +
                              " --groups=" + std::to_string(c.folder_group);
        std::string as_nobody =
            "BELLCOTE_SYSOP_DIR=" + shell_quote(dir.string()) + " " + setpriv + " " + shell_quote(BELLCOTE_SYSOP_BIN);
        once = e2e::run_capture(as_nobody + " --once 2>&1; echo exit=$?");
        EXPECT_NE(once.find(c.shown), npos) << once;
        EXPECT_NE(once.find("exit=0"), npos) << once;
        EXPECT_EQ(once.find("No door serves its console here.") != npos, c.refused) << once;
        std::string err = node.read("$door.err");
        EXPECT_EQ(err.find("refused nobody (process ") != npos, c.refused) << err;
        if (c.refused) {
            auto attach = sysop_pane(dir, "--attach 1", false, setpriv);
            EXPECT_TRUE(attach->wait_for("bellcote-sysop: no door serves node 1")) << attach->screen();
            EXPECT_NE(attach->screen().find("a member of the group root\nbellcote-sysop: no door serves node 1"), npos)
                << attach->screen();
            EXPECT_TRUE(attach->wait_for("SYSOP-EXIT=1")) << attach->screen();
            auto refusals = [&] {
                std::string log = node.read("$door.err");
                std::size_t n = 0;
                for (std::size_t at = 0; (at = log.find("refused nobody (process ", at)) != npos; ++at) ++n;
                return n;
            };
            std::size_t before = refusals();
            auto view = sysop_pane(dir, "", false, setpriv);
            EXPECT_TRUE(view->wait_for("bellcote: refused: nobody is not root")) << view->screen();
            std::this_thread::sleep_for(4500ms);  // the view looks at the folder every 2 s
            EXPECT_EQ(refusals(), before + 1) << node.read("$door.err");
        }
        door.type("\r");
        EXPECT_EQ(door.wait_exit(), 0) << door.screen();
    }
}

// The whole way, under each host: the caller pages, the sysop's board view
// shows it and rings, Enter shows the door's screen, leaving it leaves the
// door ringing and Enter comes back, F10 from there chats, both sides' text
// reaches the other, ESC ends the chat, and the caller goes back to the BBS
// with the chat in the caller log.
class SysopAnswers : public ::testing::TestWithParam<Host> {};

TEST_P(SysopAnswers, TheSysopAnswersAPageFromTheBoardView) {
    HostedCall call(true, GetParam());
    ASSERT_TRUE(call.caller.wait_for("Why do you want to page the Sysop?")) << call.door->screen();
    auto view = sysop_pane(call.dir, "", true);
    ASSERT_TRUE(view->wait_for("node 1  Running a DOOR  ANN LEE")) << view->screen();
    EXPECT_EQ(view->output().find('\a'), npos) << "no ring before the page";
    call.caller.send("Help with a door\r");
    ASSERT_TRUE(call.caller.wait_for("Ring 1")) << call.door->screen();
    ASSERT_TRUE(view->wait_for("> node 1  PAGING for")) << view->screen();
    // DOOR.SYS gives the caller's city as well; the line is cut at the 80th column.
    const std::string caller_line = GetParam() == Host::door32_socket ? "ANN LEE  reason: Help with a door"
                                                                      : "ANN LEE, HARBOUR TOWN, ME  reason: Help";
    EXPECT_NE(view->screen().find(caller_line), npos) << view->screen();
    auto rang = [&] { return view->output().find('\a') != npos; };
    for (int i = 0; i < 100 && !rang(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(rang()) << "the terminal bell rings with the ring";

    view->key("Enter");
    ASSERT_TRUE(view->wait_for("Ringing The Sysop!")) << view->screen();
    // The door's status rows, cell by cell: the node in bright white on
    // black, the rest black on light grey.
    std::vector<e2e::Cell> status = e2e::cells_of(view->screen(true), 24);
    EXPECT_EQ(status[0].glyph, "1");
    EXPECT_EQ(status[0].attr, 0x0F);
    EXPECT_EQ(status[2].glyph, "(");
    EXPECT_EQ(status[2].attr, 0x70);
    EXPECT_EQ(e2e::cells_of(view->screen(true), 25)[10].attr, 0x70);
    EXPECT_NE(view->screen().find("ANN LEE"), npos) << view->screen();
    view->key("C-]");
    view->type("q");
    ASSERT_TRUE(view->wait_for("Left node 1; its door goes on.")) << view->screen();
    EXPECT_TRUE(view->wait_for("> node 1  PAGING for")) << view->screen();
    ASSERT_TRUE(call.caller.wait_for("Ring 2")) << "the door rings on:\n" << call.door->screen();
    view->key("Enter");
    ASSERT_TRUE(view->wait_for("Ringing The Sysop!")) << view->screen();

    view->key("F10");
    ASSERT_TRUE(view->wait_for("Press (ESC) to exit chat mode.")) << view->screen();
    ASSERT_TRUE(call.caller.wait_for("Sysop CHAT active at")) << call.door->screen();
    view->type("hello caller");
    ASSERT_TRUE(caller_sees(call.caller, "hello caller")) << e2e::emulated_screen(call.caller.data());
    call.caller.send("hi sysop");
    ASSERT_TRUE(view->wait_for("hi sysop")) << view->screen();
    EXPECT_TRUE(caller_sees(call.caller, "hi sysop")) << e2e::emulated_screen(call.caller.data());
    view->key("Escape");
    ASSERT_TRUE(call.caller.wait_for("Sysop CHAT ended at")) << view->screen();
    // The ringing may go on after a chat opened during a ring line: a key
    // of the sysop's ends it.
    if (!call.caller.wait_for("Returning to:", 3s)) {
        view->type(" ");
        EXPECT_TRUE(call.caller.wait_for("Returning to:")) << view->screen();
    }
    EXPECT_EQ(call.door->wait_exit(), 0) << call.door->screen();
    EXPECT_TRUE(view->wait_for("Node 1: the door has ended.")) << view->screen();
    std::string log = call.node.read("BCDATA/CALLER1");
    EXPECT_NE(log.find("Sysop CHAT active at"), npos) << log;
    EXPECT_NE(log.find("Sysop CHAT ended at"), npos) << log;
    std::string err = call.node.read("$door.err");
    EXPECT_NE(err.find("Sysop console: root (process "), npos) << err;
    EXPECT_NE(err.find(") attached"), npos) << err;
    view->type("q");
    EXPECT_TRUE(view->wait_for("SYSOP-EXIT=0")) << view->screen();
    EXPECT_TRUE(view->wait_for("COOKED")) << "the terminal is given back as found:\n" << view->screen();
}

INSTANTIATE_TEST_SUITE_P(SysopAttach, SysopAnswers, ::testing::Values(Host::door32_socket, Host::doorsys_pty),
                         [](const ::testing::TestParamInfo<Host>& i) {
                             return i.param == Host::door32_socket ? "Door32Socket" : "DoorSysInACookedTerminal";
                         });

// Two seats at once both see the door; leaving one leaves the door running.
TEST(SysopAttach, TwoSeatsSeeTheDoorAndLeavingOneLeavesItRunning) {
    HostedCall call;
    ASSERT_TRUE(call.caller.wait_for("Why do you want to page the Sysop?")) << call.door->screen();
    auto one = sysop_pane(call.dir, "--attach 1"), two = sysop_pane(call.dir, "--attach 1");
    ASSERT_TRUE(one->wait_for("Why do you want to page the Sysop?")) << one->screen();
    ASSERT_TRUE(two->wait_for("Why do you want to page the Sysop?")) << two->screen();
    call.caller.send("abc");
    EXPECT_TRUE(one->wait_for("> abc")) << one->screen();
    EXPECT_TRUE(two->wait_for("> abc")) << two->screen();
    one->key("C-]");
    one->type("q");
    ASSERT_TRUE(one->wait_for("Left node 1; its door goes on.")) << one->screen();
    EXPECT_TRUE(one->wait_for("> node 1  Running a DOOR  ANN LEE")) << one->screen();
    two->key("F12");
    ASSERT_TRUE(two->wait_for("Left node 1; its door goes on.")) << two->screen();
    EXPECT_TRUE(call.door->running());
    call.caller.send("d\r");
    ASSERT_TRUE(call.caller.wait_for("Ring 1")) << call.door->screen();
    EXPECT_TRUE(one->wait_for("PAGING for")) << one->screen();
    call.caller.send(" ");
    EXPECT_EQ(call.door->wait_exit(), 0) << call.door->screen();
}

// A seat that stops reading holds nothing up: the caller's keys echo at
// once, also when a chat scrolls the screen with every line until the seat
// has fallen far behind and is dropped, and the door ends when the call does.
TEST(SysopAttach, ASeatThatStopsReadingDelaysNeitherTheCallerNorTheEnd) {
    HostedCall call;
    ASSERT_TRUE(call.caller.wait_for("Why do you want to page the Sysop?")) << call.door->screen();
    fs::path socket;
    for (int i = 0; i < 100 && socket.empty(); ++i) {
        for (const auto& e : fs::directory_iterator(call.dir))
            if (e.path().extension() == ".sock") socket = e.path();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(socket.empty());
    int stuck = ::socket(AF_UNIX, SOCK_STREAM, 0);
    int small = 2048;
    ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::connect(stuck, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const char attach[] = {static_cast<char>(0x81), 0, 2, 0, 1, 0};
    ASSERT_EQ(::send(stuck, attach, sizeof attach, 0), static_cast<ssize_t>(sizeof attach));
    // Keys and their echoes, each answered well within a second.
    std::string typed;
    for (int i = 0; i < 60; ++i) {
        char c = static_cast<char>('a' + i % 26);
        typed += c;
        call.caller.send(std::string(1, c));
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(caller_sees(call.caller, "> " + typed, 2s)) << i << e2e::emulated_screen(call.caller.data());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << i;
    }
    call.caller.send("\x08\r");  // a reason that fits
    ASSERT_TRUE(call.caller.wait_for("Ring 1")) << call.door->screen();
    call.door->key("F10");  // at the door's own terminal
    ASSERT_TRUE(call.caller.wait_for("Sysop CHAT active at")) << call.door->screen();
    // Lines unlike the one before: each one scrolls every row of the chat,
    // far more than a socket holds for a seat that does not read.
    bool dropped = false;
    for (int i = 0; i < 400 && !dropped; ++i) {
        std::size_t before = call.caller.raw().size();
        call.caller.send(std::string(70, static_cast<char>('a' + i % 26)) + "\r");
        auto t0 = std::chrono::steady_clock::now();
        while (call.caller.raw().size() < before + 70 && std::chrono::steady_clock::now() - t0 < 2s)
            call.caller.read_for(50ms);
        ASSERT_GE(call.caller.raw().size(), before + 70) << "line " << i << " was not echoed in time";
        dropped = call.node.read("$door.err").find("was dropped: it fell behind") != npos;
    }
    EXPECT_TRUE(dropped) << call.node.read("$door.err");
    call.door->key("Escape");
    ASSERT_TRUE(call.caller.wait_for("Sysop CHAT ended at")) << call.door->screen();
    if (!call.caller.wait_for("Returning to:", 3s)) {
        call.caller.send(" ");  // the ringing went on after the chat: the caller gives up
        ASSERT_TRUE(call.caller.wait_for("Returning to:")) << call.door->screen();
    }
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(call.door->wait_exit(), 0) << call.door->screen();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    ::close(stuck);
}

// The desktop hears of a page through notify-send, run without a shell:
// the caller's reason arrives as one argument, its markup escaped, and
// nothing in it runs.
TEST(SysopAttach, APageIsToldToTheDesktopAsOneArgument) {
    HostedCall call;
    ASSERT_TRUE(call.caller.wait_for("Why do you want to page the Sysop?")) << call.door->screen();
    fs::path bin = call.node.path("bin"), args = call.node.path("notify.args");
    fs::path pwned = call.node.path("pwned");
    fs::create_directories(bin);
    call.node.write("bin/notify-send", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                           shell_quote(args.string()) + "\n");
    fs::permissions(bin / "notify-send", fs::perms::owner_all);
    auto view = sysop_pane(call.dir, "", false,
                           "DISPLAY=:99 PATH=" + shell_quote(bin.string()) + ":\"$PATH\"");
    ASSERT_TRUE(view->wait_for("node 1  Running a DOOR")) << view->screen();
    std::string reason = "$(touch " + pwned.string() + ") <b>x</b> & \"q\"";
    call.caller.send(reason.substr(0, 60) + "\r");
    ASSERT_TRUE(view->wait_for("PAGING for")) << view->screen();
    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        got = call.node.read("notify.args");
    }
    std::string body = reason.substr(0, 60);
    for (auto [from, to] : {std::pair<std::string, std::string>{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}})
        for (std::size_t at = 0; (at = body.find(from, at)) != npos; at += to.size()) body.replace(at, 1, to);
    EXPECT_EQ(got, "--app-name=bellcote-sysop\n--urgency=critical\nNode 1 is paging you\nANN LEE: " + body + "\n");
    EXPECT_FALSE(fs::exists(pwned));
    call.caller.send(" ");
    EXPECT_EQ(call.door->wait_exit(), 0) << call.door->screen();
}

// F5 with the caller on the stdio line: the shell runs on the sysop's
// console (BELLCOTE_CONSOLE), never on the caller's terminal; where the door
// has no console a seat's F5 is refused and nothing runs.

TEST(SysopShell, F5RunsTheShellOnTheConsoleNeverOnTheCallersLine) {
    Node node;
    node.plain_config();
    node.write("DOOR.SYS", e2e::door_sys());
    e2e::Pane console("tty; exec sleep 600", 80, 25);
    ASSERT_TRUE(console.wait_for("/dev/"));
    std::string tty = e2e::first_rows(console.screen(), 1);
    tty.pop_back();
    RunOptions o = e2e::seat_run(node, node.path("sysop"));
    o.unset_env.clear();
    o.env["BELLCOTE_CONSOLE"] = tty;
    o.env["SHELL"] = "/bin/sh";
    o.env["PS1"] = "sysop-shell$ ";
    o.args = {"--dropfile", "C:\\DOOR.SYS", "--line", "stdio", "C:\\BELLCOTE.CFG"};
    Door caller(node, o);  // the door's pane is the caller's terminal
    ASSERT_TRUE(caller.wait_for("Why do you want to page the Sysop?")) << caller.screen();
    ASSERT_TRUE(console.wait_for("(Home)=Help")) << console.screen();
    console.key("F5");
    ASSERT_TRUE(console.wait_for("sysop-shell$")) << console.screen();
    // The shell is left only once its answer has been seen: the door's
    // redraw after it would wipe the answer off again.
    console.type("echo SHELL-$((6*7)) on $(tty)");
    console.key("Enter");
    ASSERT_TRUE(console.wait_for("SHELL-42 on " + tty)) << console.screen();
    console.type("exit");
    console.key("Enter");
    ASSERT_TRUE(caller.wait_for("Sysop back from DOS at")) << caller.screen() << "CONSOLE:\n" << console.screen();
    std::string seen = caller.screen();
    EXPECT_NE(seen.find("Sysop exited to DOS at"), npos) << seen;
    EXPECT_EQ(seen.find("sysop-shell$"), npos) << seen;
    EXPECT_EQ(seen.find("SHELL-42"), npos) << seen;
    caller.key("Enter");
    EXPECT_EQ(caller.wait_exit(), 0) << caller.screen();
}

TEST(SysopShell, WithoutAConsoleASeatsF5RunsNothing) {
    Node node;
    node.plain_config();
    node.write("DOOR.SYS", e2e::door_sys());
    fs::path dir = node.path("sysop");
    RunOptions o = e2e::seat_run(node, dir);
    o.env["SHELL"] = "/bin/sh";
    o.env["PS1"] = "sysop-shell$ ";
    o.args = {"--dropfile", "C:\\DOOR.SYS", "--line", "stdio", "C:\\BELLCOTE.CFG"};
    Door caller(node, o);
    ASSERT_TRUE(caller.wait_for("Why do you want to page the Sysop?")) << caller.screen();
    auto seat = sysop_pane(dir, "--attach 1");
    ASSERT_TRUE(seat->wait_for("(Home)=Help")) << seat->screen();
    seat->key("F5");
    ASSERT_TRUE(seat->wait_for("F5 (the shell) works only at the door's own terminal")) << seat->screen();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(caller.screen().find("sysop-shell$"), npos) << caller.screen();
    EXPECT_EQ(caller.screen().find("exited to DOS"), npos) << caller.screen();
    caller.key("Enter");
    EXPECT_EQ(caller.wait_exit(), 0) << caller.screen();
}

}  // namespace
