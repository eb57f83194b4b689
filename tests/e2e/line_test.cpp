// The caller's line end to end: the real program in tmux as the sysop's
// screen, and a caller on each kind of host line: the Debian telnet client
// on a listening port, a plain client on a port the BBS opened, an
// inherited socket with telnet, a serial device (a pseudo-terminal pair)
// and standard input and output in a cooked pseudo-terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include "e2e/caller.h"
#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Listener;
using e2e::Node;
using e2e::Pane;
using e2e::RunOptions;
using e2e::Wire;
using Clock = std::chrono::steady_clock;

RunOptions caller_start(const Node& node, const std::string& line) {
    RunOptions o;
    o.args = {"--com1", line, "C:\\BELLCOTE.CFG", "C:\\"};
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.faketime = "@2026-12-22 10:05:10";
    return o;
}

// The caller's end, whatever the line: what the caller has been shown,
// and the caller's keys.
class CallerEnd {
public:
    virtual ~CallerEnd() = default;
    virtual bool wait_for(const std::string& text, std::chrono::milliseconds timeout = 10s) = 0;
    virtual void type(const std::string& text) = 0;
    virtual void hang_up() = 0;
};

class WireEnd : public CallerEnd {
public:
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout) override {
        return wire.wait_for(text, timeout);
    }
    void type(const std::string& text) override { wire.send(text); }
    void hang_up() override { wire.hang_up(); }
    Wire wire;
};

// A terminal in tmux (the telnet client's, or the door's own for stdio).
template <class Term>
class TermEnd : public CallerEnd {
public:
    explicit TermEnd(Term& t) : pane(t) {}
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout) override {
        return pane.wait_for(text, timeout);
    }
    void type(const std::string& text) override {
        for (char c : text) {
            if (c == '\r') pane.key("Enter");
            else pane.type(std::string(1, c));
        }
    }
    void hang_up() override {}
    Term& pane;
};

// One call: the door, the caller, and where the sysop's keys go.
struct Call {
    Node node;
    std::unique_ptr<Listener> listener;
    std::unique_ptr<Pane> console;   // the sysop's screen when the caller has the door's terminal
    std::unique_ptr<Pane> telnet;    // the Debian client
    std::unique_ptr<Door> door;
    std::unique_ptr<CallerEnd> caller;
    int pty_slave = -1;
    ~Call() {
        door.reset();
        if (pty_slave >= 0) ::close(pty_slave);
    }
    void sysop_types(const std::string& text) {
        if (console) console->type(text);
        else door->type(text);
    }
    std::string sysop_screen() { return console ? console->screen() : door->screen(); }
};

enum class Kind { Telnet, Connect, Socket, Tty, Stdio };

std::string kind_name(Kind k) {
    switch (k) {
    case Kind::Telnet: return "TelnetClient";
    case Kind::Connect: return "ConnectRaw";
    case Kind::Socket: return "InheritedSocket";
    case Kind::Tty: return "SerialDevice";
    case Kind::Stdio: return "StandardIo";
    }
    return "?";
}

// Starts the door for a caller on a line of the kind, the caller connected.
struct CallOptions {
    std::function<void(Node&)> prepare;  // changes to the node before the door starts
    int rcvbuf = 0;                      // the caller's receive window (connect only)
    std::string line_options;            // after the line's name, e.g. ",utf8" (connect only)
    int clock_speed = 1;                 // the door's clock and its waits run this many times faster
};

::testing::AssertionResult start_call(Call& c, Kind kind, const CallOptions& opts = {}) {
    c.node.plain_config();
    if (opts.prepare) opts.prepare(c.node);
    auto wire = std::make_unique<WireEnd>();
    switch (kind) {
    case Kind::Telnet: {
        c.door = std::make_unique<Door>(c.node, caller_start(c.node, "listen:127.0.0.1:0"));
        int port = e2e::door_port(*c.door);
        if (port <= 0) return ::testing::AssertionFailure() << "no port: " << c.door->screen();
        // The pane stays after the call so that its last screen can be read.
        c.telnet = std::make_unique<Pane>("telnet 127.0.0.1 " + std::to_string(port) + "; sleep 600", 80, 25, true);
        c.caller = std::make_unique<TermEnd<Pane>>(*c.telnet);
        return ::testing::AssertionSuccess();
    }
    case Kind::Connect:
    case Kind::Socket: {
        c.listener = std::make_unique<Listener>(opts.rcvbuf);
        std::string port = std::to_string(c.listener->port());
        RunOptions o = caller_start(c.node, kind == Kind::Connect ? "connect:127.0.0.1:" + port + opts.line_options : "socket:5");
        if (opts.clock_speed != 1) o.faketime += " x" + std::to_string(opts.clock_speed);
        if (kind == Kind::Socket)  // the BBS's socket, inherited as descriptor 5
            o.wrapper = {"bash", "-c", "exec 5<>/dev/tcp/127.0.0.1/" + port + " && exec \"$@\"", "bash"};
        c.door = std::make_unique<Door>(c.node, o);
        int fd = c.listener->accept();
        if (fd < 0) return ::testing::AssertionFailure() << "the door did not connect: " << c.door->screen();
        wire->wire.adopt(fd);
        wire->wire.strip_telnet = kind == Kind::Socket;
        break;
    }
    case Kind::Tty: {
        int master = -1;
        char name[64] = {};
        if (::openpty(&master, &c.pty_slave, name, nullptr, nullptr) != 0) return ::testing::AssertionFailure() << "openpty";
        // Only the door may hold the pair open: not tmux, not the door by inheritance.
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(c.pty_slave, F_SETFD, FD_CLOEXEC);
        c.door = std::make_unique<Door>(c.node, caller_start(c.node, std::string("tty:") + name));
        wire->wire.adopt(master);
        // The door has it now: the test keeps no end of its own open.
        if (!wire->wire.wait_for("Why do you want", 10s)) return ::testing::AssertionFailure() << c.door->screen();
        ::close(c.pty_slave);
        c.pty_slave = -1;
        break;
    }
    case Kind::Stdio: {
        c.console = std::make_unique<Pane>("tty; exec sleep 600", 80, 25);
        if (!c.console->wait_for("/dev/")) return ::testing::AssertionFailure() << "no console";
        std::string tty = e2e::first_rows(c.console->screen(), 1);
        tty.pop_back();
        RunOptions o = caller_start(c.node, "stdio");
        o.env["BELLCOTE_CONSOLE"] = tty;
        // The door's terminal as the BBS hands it, cooked; its settings
        // before and after the door.
        o.wrapper = {"sh", "-c", "stty -g >before.stty; \"$@\"; rc=$?; stty -g >after.stty; exit $rc", "sh"};
        c.door = std::make_unique<Door>(c.node, o);
        c.caller = std::make_unique<TermEnd<Door>>(*c.door);
        return ::testing::AssertionSuccess();
    }
    }
    c.caller = std::move(wire);
    return ::testing::AssertionSuccess();
}

// A line of a kind, with the built-in UART driver or, with a first
// configuration line other than I or H, the FOSSIL driver over it.
struct LineCase {
    Kind kind;
    bool fossil = false;
};

std::string case_name(const LineCase& l) { return kind_name(l.kind) + (l.fossil ? "Fossil" : ""); }

void PrintTo(const LineCase& l, std::ostream* os) { *os << case_name(l); }

void fossil_config(Node& node) { node.set_line("BELLCOTE.CFG", 1, "FOSSIL"); }

::testing::AssertionResult start_call(Call& c, const LineCase& l) {
    return start_call(c, l.kind, l.fossil ? CallOptions{fossil_config, 0, "", 1} : CallOptions{});
}

class LineCall : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineCall, TheCallerPagesAndTheSysopsKeyEndsTheRinging) {
    Call c;
    ASSERT_TRUE(start_call(c, GetParam()));
    ASSERT_TRUE(c.caller->wait_for("Why do you want to page the Sysop?")) << c.sysop_screen();
    c.caller->type("The printer is on fire\r");
    ASSERT_TRUE(c.caller->wait_for("Ringing The Sysop!")) << c.sysop_screen();
    EXPECT_NE(c.sysop_screen().find("Reason: The printer is on fire"), std::string::npos) << c.sysop_screen();
    c.sysop_types("x");
    EXPECT_TRUE(c.caller->wait_for("Returning to:")) << c.sysop_screen();
    EXPECT_EQ(c.door->wait_exit(), 0) << c.door->screen();
    EXPECT_NE(c.node.read("CALLER1").find("The printer is on fire"), std::string::npos);
    if (GetParam().kind == Kind::Stdio) {  // the BBS gets its terminal back as it handed it over
        std::string before = c.node.read("before.stty"), after = c.node.read("after.stty");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LineCall,
                         ::testing::Values(LineCase{Kind::Telnet}, LineCase{Kind::Connect}, LineCase{Kind::Socket},
                                           LineCase{Kind::Tty}, LineCase{Kind::Stdio}, LineCase{Kind::Connect, true}),
                         [](const auto& info) { return case_name(info.param); });

// A hang-up while the sysop's speaker rings ends the call the way carrier
// loss does: the message, the logoff work, the files, soon; the burst of
// tones (here 15 pairs of 400 ms, twelve seconds) stops with the carrier.
class HangUp : public ::testing::TestWithParam<LineCase> {};

TEST_P(HangUp, InTheMiddleOfARingEndsTheCallThroughTheLogoff) {
    Call c;
    const bool fossil = GetParam().fossil;
    ASSERT_TRUE(start_call(c, GetParam().kind, CallOptions{[fossil](Node& node) {
                                                                if (fossil) fossil_config(node);
                                                                node.set_line("BELLCOTE.CFG", 7, "400");
                                                            },
                                                            0, ""}));
    std::string sys = c.node.read("PCBOARD.SYS");
    ASSERT_TRUE(c.caller->wait_for("Why do you want to page the Sysop?")) << c.sysop_screen();
    c.caller->type("hello\r");
    ASSERT_TRUE(c.caller->wait_for("Ringing The Sysop!")) << c.sysop_screen();
    ASSERT_TRUE(c.door->wait_for("Ring 1!")) << c.sysop_screen();
    auto t0 = Clock::now();
    c.caller->hang_up();
    int code = c.door->wait_exit(10s);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(code, 0) << c.door->screen();
    EXPECT_LT(secs, 5.0);
    EXPECT_NE(c.node.read("CALLER1").find("      Carrier Lost ..."), std::string::npos);
    // The caller is blanked out of PCBOARD.SYS: the BBS takes the node back.
    std::string after = c.node.read("PCBOARD.SYS");
    ASSERT_EQ(after.size(), sys.size());
    EXPECT_NE(after, sys);
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
}

INSTANTIATE_TEST_SUITE_P(Lines, HangUp,
                         ::testing::Values(LineCase{Kind::Connect}, LineCase{Kind::Socket}, LineCase{Kind::Tty},
                                           LineCase{Kind::Connect, true}),
                         [](const auto& info) { return case_name(info.param); });

TEST(LineScreen, AnEmulatorFedTheCallersBytesShowsWhatTheSysopSees) {
    Call c;
    ASSERT_TRUE(start_call(c, Kind::Connect));
    auto& wire = static_cast<WireEnd&>(*c.caller).wire;
    ASSERT_TRUE(wire.wait_for("without paging.")) << c.sysop_screen();
    wire.send("Checking the screen");
    ASSERT_TRUE(c.door->wait_for("Checking the screen"));
    wire.read_for(500ms);  // the echo, each key in its colour
    // The caller's area: the local screen above the sysop's status rows.
    std::string caller = e2e::first_rows(e2e::emulated_screen(wire.data()), 23);
    std::string local = e2e::first_rows(c.door->screen(), 23);
    EXPECT_NE(caller.find("Why do you want to page the Sysop?"), std::string::npos) << caller;
    EXPECT_EQ(caller, local);
    wire.send("\r");
    ASSERT_TRUE(c.door->wait_for("Ringing The Sysop!"));
    c.door->type("x");
    EXPECT_EQ(c.door->wait_exit(), 0);
}

// A caller whose time is up is logged off at once and shown the logoff
// screen (GEN/LOGOFF, or LOGOFFG with ANSI) to its end.
void time_is_up_with_screen(Node& node, const std::string& screen) {
    node.patch("PCBOARD.SYS", 52, e2e::le16(9 * 60 + 40));  // logged on at 9:40
    node.patch("PCBOARD.SYS", 54, e2e::le16(0));
    node.patch("PCBOARD.SYS", 61, e2e::le16(20));  // 20 minutes allowed
    node.patch("PCBOARD.SYS", 76, e2e::le16(0) + e2e::le16(0));
    node.write("GEN/LOGOFF", screen);
    node.write("GEN/LOGOFFG", screen);
}

std::string long_screen(std::size_t bytes) {
    std::string s;
    for (int n = 1; s.size() < bytes; ++n) s += "Thank you for calling, this is line " + std::to_string(n) + " of a long screen.\r\n";
    return s;
}

TEST(LineBytes, AnFFInADisplayTextReachesATelnetCallerAsOneFF) {
    Call c;
    ASSERT_TRUE(start_call(c, Kind::Telnet, {[](Node& n) { time_is_up_with_screen(n, "Bye\xFFnow\r\n"); }, 0, "", 1}));
    ASSERT_TRUE(c.telnet->wait_for("Connection closed")) << c.telnet->screen();
    EXPECT_EQ(c.door->wait_exit(), 0);
    std::string out = c.telnet->output();
    EXPECT_NE(out.find("Bye\xFFnow"), std::string::npos) << out;
    EXPECT_EQ(out.find("\xFF\xFF"), std::string::npos);
}

// A 4 MB logoff screen on its way to a plain caller with a small receive
// window, its first line already there.
constexpr std::size_t LONG_SCREEN = 4 << 20;

Wire* long_screen_call(Call& c) {
    CallOptions o{[](Node& n) { time_is_up_with_screen(n, long_screen(LONG_SCREEN)); }, 4096, "", 1};
    if (!start_call(c, Kind::Connect, o)) return nullptr;
    Wire* wire = &static_cast<WireEnd&>(*c.caller).wire;
    return wire->wait_for("Thank you for calling") ? wire : nullptr;
}

TEST(LineBytes, AUtf8CallerGetsThePcGlyphsAsUtf8) {
    Call c;
    CallOptions o{[](Node& n) { time_is_up_with_screen(n, "\xC9\xCD\xBB box \x82\r\n"); }, 0, ",utf8", 1};
    ASSERT_TRUE(start_call(c, Kind::Connect, o));
    auto& wire = static_cast<WireEnd&>(*c.caller).wire;
    EXPECT_TRUE(wire.wait_for("\u2554\u2550\u2557 box \u00e9")) << wire.data();
    EXPECT_EQ(c.door->wait_exit(), 0);
}

TEST(LineFlow, CtrlKFromTheCallerThrowsAwayQueuedOutput) {
    Call c;
    Wire* w = long_screen_call(c);
    ASSERT_TRUE(w) << c.sysop_screen();
    Wire& wire = *w;
    std::this_thread::sleep_for(500ms);  // the door's output backs up behind the caller
    ASSERT_LT(wire.raw().size(), LONG_SCREEN / 4);
    wire.send("\x0B");
    // What was already past the door still comes, and the door waits for
    // its last line to go out: the caller reads on as a caller would.
    wire.drain(500ms, 10s);
    EXPECT_EQ(c.door->wait_exit(), 0) << c.door->screen();
    wire.drain(500ms, 10s);
    EXPECT_TRUE(wire.closed());
    EXPECT_LT(wire.raw().size(), LONG_SCREEN / 2);
    EXPECT_NE(wire.data().find("^K"), std::string::npos);
}

TEST(LineFlow, XoffPausesOutputAndTheNextByteResumesIt) {
    Call c;
    Wire* w = long_screen_call(c);
    ASSERT_TRUE(w) << c.sysop_screen();
    Wire& wire = *w;
    wire.send("\x13");
    // What was on its way still comes; then nothing.
    wire.drain(500ms, 10s);
    std::size_t paused_at = wire.raw().size();
    EXPECT_FALSE(wire.read_for(1500ms)) << "output went on after XOFF";
    EXPECT_LT(paused_at, LONG_SCREEN);
    wire.send("x");
    EXPECT_TRUE(wire.read_for(1s)) << "the next byte did not resume the output";
    EXPECT_GT(wire.raw().size(), paused_at);
    wire.send("\x0B");  // no need to read it all
    wire.drain(2s, 20s);
    EXPECT_EQ(c.door->wait_exit(), 0) << c.door->screen();
}

}  // namespace

namespace {

// A caller start whose COM port has no usable line ends at once, with a
// message that tells the sysop what to set.
TEST(LineMissing, ACallerStartWithoutALineSaysWhatToSet) {
    struct Case {
        std::vector<std::string> line_args;
        std::string says;
    } cases[] = {
        {{}, "BELLCOTE_COM1"},
        {{"--com1", "tty:/dev/no-such-modem"}, "--com1=tty:/dev/no-such-modem: cannot open /dev/no-such-modem"},
    };
    for (const Case& k : cases) {
        Node node;
        RunOptions o = caller_start(node, "");
        o.args = k.line_args;
        o.args.insert(o.args.end(), {"C:\\BELLCOTE.CFG", "C:\\"});
        Door door(node, o);
        ASSERT_TRUE(door.wait_for("Press (Enter)", 20s)) << door.screen();
        EXPECT_NE(door.screen().find(k.says), std::string::npos) << door.screen();
        door.key("Enter");
        EXPECT_EQ(door.wait_exit(), 99);
        EXPECT_NE(node.read("$door.err").find(k.says), std::string::npos) << node.read("$door.err");
    }
}

}  // namespace

namespace {

// A telnet caller's client sends a subnegotiation longer than the telnet
// library holds: none of it is typed into the page, and the keys after it
// are.
TEST(LineTelnet, ALongSubnegotiationIsNoKeysOfTheCallers) {
    Call c;
    ASSERT_TRUE(start_call(c, Kind::Socket));
    auto& wire = static_cast<WireEnd&>(*c.caller).wire;
    ASSERT_TRUE(wire.wait_for("Why do you want to page the Sysop?")) << c.sysop_screen();
    const std::string IAC = "\xFF";
    wire.send(IAC + "\xFA\x1F" + std::string(70000, 'W') + IAC + "\xF0" + "The sysop, please\r");
    EXPECT_TRUE(wire.wait_for("Ringing The Sysop!", 20s)) << c.sysop_screen();
    c.door->type("x");
    EXPECT_EQ(c.door->wait_exit(), 0) << c.door->screen();
    std::string log = c.node.read("CALLER1");
    EXPECT_NE(log.find("Reason: The sysop, please"), std::string::npos) << log;
    EXPECT_EQ(log.find("WWW"), std::string::npos) << log;
}

}  // namespace

namespace {

// A caller who stays connected and never reads: the door's output backs
// up, and the first wait for room that runs out (a minute of the door's
// clock, here twenty times faster) ends the call, so that the node is free
// again, its files written.
TEST(LineStall, ACallerWhoNeverReadsIsLoggedOffWithinAMinute) {
    Call c;
    CallOptions o{[](Node& n) { time_is_up_with_screen(n, long_screen(LONG_SCREEN)); }, 4096, "", 20};
    ASSERT_TRUE(start_call(c, Kind::Connect, o));
    std::string sys = c.node.read("PCBOARD.SYS");
    EXPECT_EQ(c.door->wait_exit(30s), 0) << c.door->screen();
    std::string after = c.node.read("PCBOARD.SYS");
    ASSERT_EQ(after.size(), sys.size());
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));  // the BBS takes the node back
    EXPECT_NE(c.node.read("CALLER1").find("Off Abnormally"), std::string::npos) << c.node.read("CALLER1");
}

}  // namespace

namespace {

// A burst of keys typed past the end of a full line, from a caller whose
// terminal takes a tenth of a second to show each bell and reads no more
// meanwhile: the door works the burst off at once and sees the Enter after
// it, instead of waiting for a bell per key to be shown.
TEST(LineKeys, ABurstPastAFullLineCostsAFewBells) {
    Call c;
    ASSERT_TRUE(start_call(c, Kind::Connect, {nullptr, 4096, "", 1}));
    auto& wire = static_cast<WireEnd&>(*c.caller).wire;
    ASSERT_TRUE(wire.wait_for("Why do you want to page the Sysop?")) << c.sysop_screen();
    // The burst is more than the receive ring holds, and the driver drops
    // what overflows: it comes once the line editor is reading, as a full
    // line's echo shows.
    const std::string reason = "The sysop, please " + std::string(47, '.');  // a full line
    wire.send(reason);
    ASSERT_TRUE(caller_sees(wire, "> " + reason)) << c.sysop_screen();
    std::size_t before = wire.raw().size();
    std::atomic<bool> done{false};
    std::thread terminal([&] {
        std::size_t shown = wire.raw().size();
        while (!done && !wire.closed()) {
            wire.read_for(20ms);
            const std::string& got = wire.raw();
            for (; shown < got.size() && !done; ++shown)
                if (got[shown] == '\x07') std::this_thread::sleep_for(100ms);
        }
    });
    constexpr std::size_t BURST = 20000;
    wire.send(std::string(BURST, 'x') + "\r");
    bool rang = c.door->wait_for("Ringing The Sysop!", 20s);
    done = true;
    terminal.join();
    EXPECT_TRUE(rang) << c.sysop_screen();
    std::string after = wire.raw().substr(before);
    EXPECT_LT(std::count(after.begin(), after.end(), '\x07'), 50);
    c.door->type("x");
    EXPECT_EQ(c.door->wait_exit(), 0) << c.door->screen();
    EXPECT_NE(c.node.read("CALLER1").find("Reason: The sysop, please ..."), std::string::npos);
}

}  // namespace
