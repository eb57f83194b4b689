// The sysop's chat on the virtual clock, with the local keyboard as the
// sysop's side.
#include <gtest/gtest.h>

#include "console/chat.h"
#include "console/status.h"
#include "console/sysop_keys.h"
#include "console_fixture.h"
#include "display/output.h"
#include "runtime/local_screen.h"

namespace {

using bc::input_state;

class Chat : public bct::Console {
protected:
    void SetUp() override {
        Console::SetUp();
        bc::open_status_line();
    }
    // Types the keys, then ESC, in a chat opened with F10.
    int chat(const std::string& typed) {
        keys(typed + "\x1b");
        return run([] { bc::sysop_key_action(bc::SCAN_KEY_F10); });
    }
    // The first row of the caller window that holds the text; 0 if none.
    int row_of(const std::string& text) const {
        for (int r = 1; r <= 23; ++r)
            if (row(r).find(text) != std::string::npos) return r;
        return 0;
    }
};

TEST_F(Chat, OpensLogsAndEndsWithEsc) {
    write_file("QUOCHAT", "Hello from the chat file.\r\n");
    bc::set_sys_text(bc::SYS_DISPLAY, " 0");
    EXPECT_EQ(chat("hi there"), -1);
    EXPECT_TRUE(logged("      Sysop CHAT active at 12:00"));
    EXPECT_TRUE(logged("      Sysop CHAT ended at 12:00"));
    EXPECT_EQ(bc::sys_text(bc::SYS_DISPLAY).str(), "-1") << "the display stays on";
    EXPECT_FALSE(input_state().chat_active);
    EXPECT_TRUE(shown("Press (ESC) to exit chat mode.  Sysop CHAT active at 12:00")) << screen();
    EXPECT_TRUE(shown("Hello from the chat file."));
    EXPECT_TRUE(shown("hi there"));
    EXPECT_EQ(bc::display_state().line_count, bc::LINES_ABORTED) << "a waiting prompt starts over";
    EXPECT_EQ(cells(25, 66, 1), "7") << "the chat's activity letter";
}

TEST_F(Chat, TheSysopWritesInGreen) {
    bc::pcbfiles_state().ansi_on = true;
    capture_output();
    chat("ok");
    int r = row_of("ok");
    ASSERT_GT(r, 0) << screen();
    int col = static_cast<int>(row(r).find("ok")) + 1;
    EXPECT_EQ(attr(col, r), 0x0A);
    EXPECT_NE(captured().find("\x1b[0;1;32mo\x1b[0;1;32mk"), std::string::npos);
}

TEST_F(Chat, NoColourCodesWithoutAnsi) {
    capture_output();
    chat("ok");
    std::string out = captured();
    EXPECT_NE(out.find("ok"), std::string::npos);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

const std::string END = "Sysop CHAT ended at 12:00";

struct Wrap {
    const char* name;
    std::string typed;
    std::string first_row;   // the typed line as it stands
    std::string second_row;  // the next line
};

class ChatWrap : public Chat, public ::testing::WithParamInterface<Wrap> {};

TEST_P(ChatWrap, WordWrapAndBackspace) {
    const Wrap& w = GetParam();
    chat(w.typed);
    int first = row_of("Sysop CHAT active at") + 1;
    EXPECT_EQ(row(first), w.first_row) << w.name << "\n" << screen();
    EXPECT_EQ(row(first + 1), w.second_row) << w.name << "\n" << screen();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatWrap,
    ::testing::Values(
        Wrap{"AfterABlankPastColumn68", std::string(67, 'a') + " b", std::string(67, 'a'), "b"},
        Wrap{"AfterABlankAtColumn68", std::string(66, 'a') + " b", std::string(66, 'a') + " b", END},
        Wrap{"AtColumn79", std::string(78, 'a') + "b", std::string(78, 'a'), "b"},
        Wrap{"ToColumn78", std::string(77, 'a') + "b", std::string(77, 'a') + "b", END},
        Wrap{"ABlankInColumn79EndsTheLine", std::string(78, 'a') + " b", std::string(78, 'a'), "b"},
        Wrap{"BackspaceInTheLine", "abc\bd", "abd", END},
        Wrap{"BackspaceStopsAtColumnOne", "ab\r\b\b\bc", "ab", "c"},
        Wrap{"EnterStartsALine", "ab\rcd", "ab", "cd"},
        Wrap{"IgnoredKeys", "a\n\x1a" "b", "ab", END}),
    [](const ::testing::TestParamInfo<Wrap>& i) { return std::string(i.param.name); });

TEST_F(Chat, F10InAChatOnlyRedraws) {
    // Typed once the chat waits for keys.
    at_ms(1000, [this] {
        keys("a");
        key(0x4400);
        key(0x4900);  // PgUp: other keys work as usual
        keys("b\x1b");
    });
    run([] { bc::sysop_key_action(bc::SCAN_KEY_F10); });
    EXPECT_TRUE(shown("ab")) << screen();
    EXPECT_EQ(caller_log().find("CHAT active"), caller_log().rfind("CHAT active")) << "one chat";
    EXPECT_EQ(bc::console_state().status_page, 0) << "the chat's F10 redraws page 0 at its end";
}

TEST_F(Chat, TheTimeLimitAndTheKeyboardTimeOutWait) {
    bc::set_sys_int(bc::SYS_TIME_ALLOWED, 1);
    bc::pcbfiles_state().cfg.keyboard_timeout = 1;
    at_ms(5 * 60 * 1000, [this] { keys("\x1b"); });
    EXPECT_EQ(run([] { bc::sysop_key_action(bc::SCAN_KEY_F10); }), -1);
    EXPECT_GE(elapsed_ms(), 5 * 60 * 1000);
    EXPECT_FALSE(input_state().forced_logoff);
    EXPECT_FALSE(logged("Time Limit Exceeded!"));
    EXPECT_FALSE(logged("Keyboard Time Expired!"));
    EXPECT_TRUE(logged("Sysop CHAT ended at 12:05"));
}

TEST_F(Chat, AForcedLogoffEndsTheChatWithItsEndLine) {
    remote_caller();
    keys("bye");
    key(0x3C00);  // F2 locks the caller out
    at_ms(60 * 1000, [this] { keys("\x1b"); });  // not needed: the chat has ended
    run([] { bc::sysop_key_action(bc::SCAN_KEY_F10); });
    EXPECT_TRUE(input_state().forced_logoff);
    EXPECT_LT(elapsed_ms(), 60 * 1000);
    std::string log = caller_log();
    EXPECT_LT(log.find("Automatic Lock-Out completed!"), log.find("Sysop CHAT ended at 12:00"));
    EXPECT_EQ(screen().find("\xE3"), std::string::npos) << "the end of the call shows as no character";
}

}  // namespace
