// The sysop's console end to end: the real program in tmux, the status
// rows read back by cell and colour, the function keys pressed as a
// terminal sends them, and the files the door writes checked afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/caller.h"
#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Cell;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;

constexpr std::size_t SYS_CREDIT = 78, SYS_MINUTES_LEFT = 109, USR_SECURITY = 107;
constexpr std::size_t CALLER_RECORD = 400;  // the caller is the users file's second record

RunOptions run_options(const Node& node, bool local, const std::string& time) {
    RunOptions o;
    o.args = {"C:\\BELLCOTE.CFG", "C:\\"};
    if (local) o.args.push_back("LOCAL");
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.env["NOCD"] = "1";  // no caller's line: the missing carrier must not end the call
    o.faketime = "@2026-12-22 " + time;
    return o;
}

// The caller of the example node, on since 10:00.
RunOptions caller(const Node& node) { return run_options(node, false, "10:05:10"); }
RunOptions local(const Node& node) { return run_options(node, true, "12:00:00"); }

std::string text(const std::vector<Cell>& cells, int col, int n) {
    std::string s;
    for (int i = col - 1; i < col - 1 + n && i < static_cast<int>(cells.size()); ++i) s += cells[i].glyph;
    return s;
}

::testing::AssertionResult at_reason_prompt(Door& door) {
    if (door.wait_for("without paging.")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no reason prompt:\n" << door.screen();
}

TEST(Console, StatusRowsShowTheCaller) {
    Node node;
    node.plain_config();
    Door door(node, caller(node));
    ASSERT_TRUE(at_reason_prompt(door));
    // The first rows were drawn before the door had its name; any key of
    // the sysop draws them again (F6 does nothing else).
    door.key("F6");
    ASSERT_TRUE(door.wait_for("Bellcote 10:00")) << door.screen();
    std::vector<Cell> r24 = door.cells(24), r25 = door.cells(25);
    EXPECT_EQ(text(r24, 1, 34), "1 (14400E) JOHN DOE - SEASIDE, ME ");
    EXPECT_EQ(r24[0].attr, 0x0F) << "the node number";
    EXPECT_EQ(r24[2].attr, 0x70);
    EXPECT_EQ(text(r24, 59, 20), "Bellcote 10:00 10:05");
    EXPECT_EQ(r24[72].attr, 0xF0) << "the sysop-next flag blinks";
    EXPECT_EQ(r24[73].attr, 0x70);
    EXPECT_EQ(text(r25, 1, 60), " (12-21-26)  #On=57  Sec0=20  Up=3/512k  Dn=41/1024k  (BA)  ");
    EXPECT_EQ(text(r25, 66, 14), "0 (Home)=Help ");
    for (int col : {1, 40, 79}) EXPECT_EQ(r25[col - 1].attr, 0x70) << col;

    door.key("PageDown");
    ASSERT_TRUE(door.wait_for("P/W: ************")) << door.screen();
    door.key("Home");
    ASSERT_TRUE(door.wait_for("F10=Chat")) << door.screen();
    door.key("F6");  // page 0 again
    ASSERT_TRUE(door.wait_for("(Home)=Help")) << door.screen();
    door.key("Enter");
    ASSERT_EQ(door.wait_exit(), 0);
    // A caller's run leaves the rows for the BBS (the terminal library
    // clears the bottom row as it gives the terminal back).
    EXPECT_NE(door.screen().find("JOHN DOE - SEASIDE, ME"), std::string::npos) << door.screen();
}

TEST(Console, ChatFromTheRinging) {
    Node node;
    node.plain_config();
    Door door(node, local(node));
    ASSERT_TRUE(at_reason_prompt(door));
    door.type("need help");
    door.key("Enter");
    ASSERT_TRUE(door.wait_for("Ring 1!")) << door.screen();
    door.key("F10");
    ASSERT_TRUE(door.wait_for("Press (ESC) to exit chat mode.")) << door.screen();
    ASSERT_TRUE(door.wait_for("Sysop CHAT active at 12:00"));
    door.type("hello caller");
    ASSERT_TRUE(door.wait_for("hello caller")) << door.screen();
    EXPECT_NE(door.screen(true).find("\x1b[92mhello caller"), std::string::npos) << "the sysop's text is green";
    door.key("Escape");
    ASSERT_TRUE(door.wait_for("Sysop CHAT ended at 12:00")) << door.screen();
    // F10 that came during a ring line: the ringing goes on after the chat.
    if (door.running()) door.type("x");
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();
    std::string log = node.read("CALLER1");
    std::size_t active = log.find("      Sysop CHAT active at 12:00");
    std::size_t ended = log.find("      Sysop CHAT ended at 12:00");
    ASSERT_NE(active, std::string::npos) << log;
    ASSERT_NE(ended, std::string::npos) << log;
    EXPECT_LT(log.find("Reason: need help"), active);
    EXPECT_LT(active, ended);
}

TEST(Console, F2LocksTheCallerOut) {
    Node node;
    node.plain_config();
    ASSERT_NE(node.read("USERS")[CALLER_RECORD + USR_SECURITY], 0);
    Door door(node, caller(node));
    ASSERT_TRUE(at_reason_prompt(door));
    door.type("hi");
    door.key("Enter");
    ASSERT_TRUE(door.wait_for("Ring 1!")) << door.screen();
    door.key("F2");
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();
    EXPECT_EQ(node.read("USERS")[CALLER_RECORD + USR_SECURITY], 0);
    EXPECT_NE(node.read("CALLER1").find("Automatic Lock-Out completed!"), std::string::npos);
}

TEST(Console, UpGivesFiveMinutes) {
    Node node;
    node.plain_config();
    Door door(node, caller(node));
    ASSERT_TRUE(at_reason_prompt(door));
    door.key("Up");
    door.key("Enter");  // no reason: back to the BBS
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();
    std::string sys = node.read("PCBOARD.SYS");
    ASSERT_EQ(sys.size(), 144u);
    EXPECT_EQ(static_cast<unsigned char>(sys[SYS_CREDIT]), 5);
    int left = static_cast<unsigned char>(sys[SYS_MINUTES_LEFT]);
    EXPECT_TRUE(left == 60 || left == 59) << left << " minutes left; 55 without the key";
}

TEST(Console, F8ShowsQuodumpAndLogsOff) {
    Node node;
    node.plain_config();
    node.set_line("PCBOARD.DAT", 47, "");  // no logoff screen after it
    Door door(node, caller(node));
    ASSERT_TRUE(at_reason_prompt(door));
    door.key("F8");
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();
    EXPECT_NE(door.screen().find("The sysop has ended your call."), std::string::npos) << door.screen();
    std::string log = node.read("CALLER1");
    EXPECT_NE(log.find("      Automatic Disconnect Completed!"), std::string::npos) << log;
    EXPECT_NE(log.find("JOHN DOE Off"), std::string::npos) << "the logoff work ran:\n" << log;
}

TEST(Console, F5RunsAShellAndComesBack) {
    Node node;
    node.plain_config();
    RunOptions o = local(node);
    o.env["SHELL"] = "/bin/sh";
    o.env["COMSPEC"] = "C:\\COMMAND.COM";
    o.env["PS1"] = "sysop-shell$ ";
    Door door(node, o);
    ASSERT_TRUE(at_reason_prompt(door));
    door.key("F5");
    ASSERT_TRUE(door.wait_for("Type EXIT to return to Bellcote")) << door.screen();
    ASSERT_TRUE(door.wait_for("sysop-shell$")) << door.screen();
    door.type("echo in-the-shell; exit");
    door.key("Enter");
    ASSERT_TRUE(door.wait_for("Sysop back from DOS at 12:00")) << door.screen();
    EXPECT_TRUE(door.wait_for("(Home)=Help")) << "the status rows are drawn again:\n" << door.screen();
    EXPECT_TRUE(door.running());
    door.key("Enter");
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();
    std::string log = node.read("CALLER1");
    EXPECT_NE(log.find("      Sysop exited to DOS at 12:00"), std::string::npos) << log;
    EXPECT_NE(log.find("      Sysop back from DOS at 12:00"), std::string::npos) << log;
}

TEST(Console, ShiftF5TypesMacroFive) {
    Node node;
    node.plain_config();
    node.set_line("PCBOARD.DAT", 101, "macro number five");
    Door door(node, local(node));
    ASSERT_TRUE(at_reason_prompt(door));
    door.key("S-F5");
    ASSERT_TRUE(door.wait_for("Ringing The Sysop!")) << door.screen();
    door.type("x");
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();
    EXPECT_NE(node.read("CALLER1").find("      Reason: macro number five"), std::string::npos) << node.read("CALLER1");
}

TEST(Console, ThePrefixKeyIsASecondWayIn) {
    Node node;
    node.plain_config();
    Door door(node, local(node));
    ASSERT_TRUE(at_reason_prompt(door));
    door.key("C-]");
    door.type("?");  // Home: the keys page
    ASSERT_TRUE(door.wait_for("F10=Chat")) << door.screen();
    door.key("C-]");
    door.type("0");  // F10
    ASSERT_TRUE(door.wait_for("Press (ESC) to exit chat mode.")) << door.screen();
    door.key("Escape");
    ASSERT_TRUE(door.wait_for("Sysop CHAT ended at 12:00")) << door.screen();
    door.key("Enter");
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();
}

}  // namespace

// ---- a caller on a telnet line ---------------------------------------------

namespace {

// The colour pyte gives the first character of `text` on the caller's
// screen after the bytes ("green", "white", ...); empty when not shown.
std::string caller_colour(const std::string& bytes, const std::string& text) {
    std::string in = (std::filesystem::temp_directory_path() / ("bellcote-colour-" + std::to_string(::getpid()))).string();
    {
        std::ofstream f(in, std::ios::binary);
        f << bytes;
    }
    std::string script =
        "import sys, pyte\n"
        "s = pyte.Screen(80, 25)\n"
        "pyte.Stream(s).feed(open(sys.argv[1], 'rb').read().decode('cp437'))\n"
        "for y, line in enumerate(s.display):\n"
        "    x = line.find(sys.argv[2])\n"
        "    if x >= 0:\n"
        "        print(s.buffer[y][x].fg)\n"
        "        break\n";
    std::string out = e2e::run_capture("/usr/bin/python3 -c " + e2e::shell_quote(script) + " " + e2e::shell_quote(in) +
                                       " " + e2e::shell_quote(text));
    std::remove(in.c_str());
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(ConsoleLine, ChatWithATelnetCaller) {
    Node node;
    node.plain_config();
    RunOptions o = caller(node);
    o.env.erase("NOCD");  // the line has a carrier of its own
    o.args.insert(o.args.begin(), {"--com1", "listen:127.0.0.1:0"});
    Door door(node, o);
    int port = e2e::door_port(door);
    ASSERT_GT(port, 0) << door.screen();
    e2e::Wire wire;
    wire.strip_telnet = true;
    ASSERT_TRUE(wire.dial(port));
    ASSERT_TRUE(wire.wait_for("without paging.")) << wire.data();
    wire.send("help me\r");
    ASSERT_TRUE(wire.wait_for("Ring 1!")) << wire.data();
    door.key("F10");
    ASSERT_TRUE(e2e::caller_sees(wire, "Sysop CHAT active at 10:05")) << e2e::emulated_screen(wire.data());

    door.type("hi from sysop");
    ASSERT_TRUE(e2e::caller_sees(wire, "hi from sysop")) << e2e::emulated_screen(wire.data());
    EXPECT_EQ(caller_colour(wire.data(), "hi from sysop"), "green");
    door.key("Enter");
    wire.send("hi from caller");
    ASSERT_TRUE(door.wait_for("hi from caller")) << door.screen();
    ASSERT_TRUE(e2e::caller_sees(wire, "hi from caller"));
    EXPECT_EQ(caller_colour(wire.data(), "hi from caller"), "white");

    wire.send("\x1b");  // the caller's ESC does not end the chat
    door.type(" still on");
    ASSERT_TRUE(e2e::caller_sees(wire, "still on")) << e2e::emulated_screen(wire.data());
    EXPECT_TRUE(door.running());
    door.key("Escape");
    ASSERT_TRUE(e2e::caller_sees(wire, "Sysop CHAT ended at 10:05")) << e2e::emulated_screen(wire.data());
    // Answered while a ring line was shown, the ringing goes on: a key ends it.
    if (!e2e::caller_sees(wire, "Returning to:", 2s)) wire.send("x");
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();
    std::string log = node.read("CALLER1");
    EXPECT_NE(log.find("      Sysop CHAT active at 10:05"), std::string::npos) << log;
    EXPECT_NE(log.find("      Sysop CHAT ended at 10:05"), std::string::npos) << log;
}

// The telnet program as the caller: its input from a pipe, what it shows
// collected in a file.
class TelnetProgram {
public:
    explicit TelnetProgram(int port) {
        dir_ = std::filesystem::temp_directory_path() / ("bellcote-telnet-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::string fifo = (dir_ / "in").string();
        ::mkfifo(fifo.c_str(), 0600);
        std::string cmd = "telnet 127.0.0.1 " + std::to_string(port) + " < " + e2e::shell_quote(fifo) + " > " +
                          e2e::shell_quote((dir_ / "out").string()) + " 2>&1 & echo $! > " +
                          e2e::shell_quote((dir_ / "pid").string());
        if (std::system(cmd.c_str()) == 0) in_ = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    }
    ~TelnetProgram() {
        if (in_ >= 0) ::close(in_);  // its input ends: telnet leaves
        std::ifstream p(dir_ / "pid");
        int pid = 0;
        if (p >> pid && pid > 0) ::kill(pid, SIGTERM);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool started() const { return in_ >= 0; }
    void type(const std::string& s) { (void)!::write(in_, s.data(), s.size()); }
    std::string shown() const {
        std::ifstream f(dir_ / "out", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    bool sees(const std::string& text, std::chrono::milliseconds timeout = 10s) const {
        auto end = std::chrono::steady_clock::now() + timeout;
        do {
            if (e2e::emulated_screen(shown()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

private:
    std::filesystem::path dir_;
    int in_ = -1;
};

TEST(ConsoleLine, ChatWithTheTelnetProgram) {
    Node node;
    node.plain_config();
    RunOptions o = caller(node);
    o.env.erase("NOCD");
    o.args.insert(o.args.begin(), {"--com1", "listen:127.0.0.1:0"});
    Door door(node, o);
    int port = e2e::door_port(door);
    ASSERT_GT(port, 0) << door.screen();
    TelnetProgram telnet(port);
    ASSERT_TRUE(telnet.started());
    ASSERT_TRUE(telnet.sees("without paging.")) << telnet.shown();
    telnet.type("help me\r");
    ASSERT_TRUE(telnet.sees("Ring 1!")) << e2e::emulated_screen(telnet.shown());
    door.key("F10");
    ASSERT_TRUE(telnet.sees("Sysop CHAT active at 10:05")) << e2e::emulated_screen(telnet.shown());
    door.type("green from the sysop");
    ASSERT_TRUE(telnet.sees("green from the sysop")) << e2e::emulated_screen(telnet.shown());
    EXPECT_EQ(caller_colour(telnet.shown(), "green from the sysop"), "green");
    door.key("Enter");
    telnet.type("typed in telnet");
    ASSERT_TRUE(door.wait_for("typed in telnet")) << door.screen();
    door.key("Escape");
    ASSERT_TRUE(telnet.sees("Sysop CHAT ended at 10:05")) << e2e::emulated_screen(telnet.shown());
    if (!telnet.sees("Returning to:", 2s)) telnet.type("x");
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();
}

}  // namespace

