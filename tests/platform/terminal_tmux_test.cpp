// The real terminal backend in a real terminal: tmux runs the demo program,
// and its screen is read back with capture-pane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

class Tmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        // A server of its own per test: the last test's server may still
        // be going away when the next one starts.
        static int tests = 0;
        socket_ = "bellcote-screen-" + std::to_string(::getpid()) + "-" + std::to_string(++tests);
    }
    void TearDown() override {
        run(tmux("kill-server") + " 2>/dev/null");
        if (!script_.empty()) ::unlink(script_.c_str());
    }

    std::string tmux(const std::string& args) const { return "tmux -f /dev/null -L " + socket_ + " " + args; }
    // The demo runs under a shell that, once it has ended, shows its exit
    // status and the terminal's line modes as the demo left them.
    // With job control the demo is a job of its own, as under a sysop's
    // shell, where a stop signal would stop it.
    void start(int rows, bool job_control = false) {
        script_ = "/tmp/" + socket_ + ".sh";
        std::ofstream f(script_);
        if (job_control) f << "set -m\n";
        f << "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color '" << TERMINAL_DEMO_BIN << "'\n"
          << "echo \"EXIT=$?\"\n"
          << "echo \"MODES $(stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' ')\"\n"
          << "sleep 60\n";
        f.close();
        std::string cmd = tmux("new-session -d -s t -x 80 -y " + std::to_string(rows) + " 'sh " + script_ + "'");
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string capture(bool escapes = false) const {
        return run(tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t t"));
    }
    // Waits (at most ten seconds) until the screen shows the text.
    bool wait_for(const std::string& text) const {
        for (int i = 0; i < 200; ++i) {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string pane(const std::string& format) const {
        std::string s = run(tmux("display-message -p -t t '" + format + "'"));
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    std::string demo_pid() const {
        std::string s = capture();
        std::size_t at = s.find("PID ");
        if (at == std::string::npos) return {};
        return s.substr(at + 4, s.find_first_not_of("0123456789", at + 4) - at - 4);
    }
    // The pane terminal's line settings while the demo runs.
    std::string stty() const { return run("stty -a -F " + pane("#{pane_tty}") + " 2>&1"); }
    static bool raw(const std::string& settings) {
        return settings.find("-icanon") != std::string::npos && settings.find("-echo ") != std::string::npos;
    }
    std::string socket_;
    std::string script_;
};

TEST_F(Tmux, DrawsGlyphsAndColoursAndDecodesKeys) {
    start(25);
    ASSERT_TRUE(wait_for("ROWS 25")) << capture();
    std::string screen = capture();
    EXPECT_NE(screen.find("\u2554\u2550\u2550\u2550\u2550\u2557"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u2551 BOX\u2551"), std::string::npos) << screen;
    std::string coloured = capture(true);
    // Bright red on the 16-colour terminal, white on blue.
    EXPECT_NE(coloured.find("\x1b[91mRED"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("44m WHITE-ON-BLUE"), std::string::npos) << coloured;

    run(tmux("send-keys -t t F10"));
    ASSERT_TRUE(wait_for("KEY 1: 00 44")) << capture();
    run(tmux("send-keys -t t S-F5"));
    ASSERT_TRUE(wait_for("KEY 2: 00 58")) << capture();
    run(tmux("send-keys -t t M-x"));
    ASSERT_TRUE(wait_for("KEY 3: 00 2D")) << capture();
    run(tmux("send-keys -t t Escape"));
    ASSERT_TRUE(wait_for("KEY 4: 1B")) << capture();
    run(tmux("send-keys -t t C-c"));  // a key, not a signal
    ASSERT_TRUE(wait_for("KEY 5: 03")) << capture();
    run(tmux("send-keys -t t Up"));
    ASSERT_TRUE(wait_for("KEY 6: 00 48")) << capture();
    EXPECT_TRUE(raw(stty()));
    EXPECT_EQ(pane("#{alternate_on}"), "1");
    run(tmux("send-keys -t t q"));
    ASSERT_TRUE(wait_for("EXIT=0")) << capture();
    ASSERT_TRUE(wait_for("MODES icanon echo")) << capture();
    EXPECT_EQ(pane("#{alternate_on}"), "0");
}

TEST_F(Tmux, TallTerminalGivesFiftyRows) {
    start(52);
    ASSERT_TRUE(wait_for("ROWS 50")) << capture();
}

TEST_F(Tmux, TerminalIsGivenBackOnSigterm) {
    start(25);
    ASSERT_TRUE(wait_for("ROWS 25")) << capture();
    std::string pid = demo_pid();
    ASSERT_FALSE(pid.empty()) << capture();
    ASSERT_TRUE(raw(stty()));
    run("kill -TERM " + pid);
    ASSERT_TRUE(wait_for("EXIT=143")) << capture();  // ended by the signal itself
    ASSERT_TRUE(wait_for("MODES icanon echo")) << capture();
    EXPECT_EQ(pane("#{alternate_on}"), "0");
}

// A stop can only come from kill (the terminal is raw): a stopped door
// would hold its caller, so it keeps running and keeps its screen.
TEST_F(Tmux, StopSignalDoesNotStopIt) {
    start(25, true);
    ASSERT_TRUE(wait_for("ROWS 25")) << capture();
    std::string pid = demo_pid();
    ASSERT_FALSE(pid.empty()) << capture();
    run("kill -TSTP " + pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run("ps -o stat= -p " + pid).substr(0, 1), "S") << "the demo was stopped";
    run(tmux("send-keys -t t F10"));
    ASSERT_TRUE(wait_for("KEY 1: 00 44")) << capture();
    EXPECT_TRUE(raw(stty()));
    EXPECT_EQ(pane("#{alternate_on}"), "1");
    run("kill -CONT " + pid);
    run(tmux("send-keys -t t q"));
    ASSERT_TRUE(wait_for("EXIT=0")) << capture();
}

}  // namespace
