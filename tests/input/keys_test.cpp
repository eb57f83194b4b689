#include <gtest/gtest.h>

#include <algorithm>

#include "display/display_state.h"
#include "display/output.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "support/scripted.h"

namespace {

using bc::pcbfiles_state;
using bc::display_state;
using bc::input_state;
using bc::Str255;

class Keys : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
        pcbfiles_state().security_level = 10;
        bc::set_sys_int(bc::SYS_TIME_ALLOWED, 600);
        bc::set_sys_int(bc::SYS_LOGON_MINUTE, 12 * 60);
        bc::set_sys_int(bc::SYS_CONF_ADD_MINUTES, 0);
        bc::set_sys_int(bc::SYS_CREDIT_MINUTES, 0);
        bc::set_sys_int(bc::SYS_PRIOR_MINUTES, 0);
    }
    std::string edit(const std::string& typed, int max, bool echo = true, bool auto_enter = false) {
        keys(typed);
        Str255 buffer;
        bc::input_line(buffer, max, echo, auto_enter);
        return buffer.str();
    }
};

TEST_F(Keys, TypedAheadKeysComeFirst) {
    display_state().type_ahead = "ab";
    keys("c");
    EXPECT_EQ(bc::get_key(), 'a');
    EXPECT_EQ(bc::get_key(), 'b');
    EXPECT_EQ(bc::get_key(), 'c');
}

TEST_F(Keys, TheEndOfCallCodeFromTheKeyboardIsNoKey) {
    key(227);
    EXPECT_EQ(bc::get_key(), 255);
    key(0x4400);  // F10: handled as a sysop key (the chat, which ESC ends)
    keys("\x1b");
    EXPECT_EQ(bc::get_key(), 255);
}

TEST_F(Keys, AForcedLogoffEndsEveryWait) {
    input_state().forced_logoff = true;
    EXPECT_EQ(bc::get_key(), bc::LOST_CARRIER);
    EXPECT_EQ(edit("", 10), "\xE3");
}

TEST_F(Keys, KeyboardTimeOutWarnsThenEndsTheCall) {
    pcbfiles_state().cfg.keyboard_timeout = 3;
    capture_output();
    EXPECT_EQ(bc::get_key(), bc::LOST_CARRIER);
    EXPECT_EQ(elapsed_ms() / 1000, 180);
    std::string out = captured();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\x07'), 6) << "bells at 115, 118, 122, 150, 175, 178 s";
    EXPECT_NE(out.find("Keyboard Time Expired!"), std::string::npos);
    EXPECT_TRUE(input_state().forced_logoff);
}

TEST_F(Keys, NoTimeOutWhenNoneIsSet) {
    pcbfiles_state().cfg.keyboard_timeout = 0;
    at_ms(3600 * 1000, [this] { keys("k"); });
    EXPECT_EQ(bc::get_key(), 'k');
    EXPECT_FALSE(input_state().forced_logoff);
}

TEST_F(Keys, AnswersAreTakenWordByWord) {
    input_state().answer_line = "Y;N";
    bc::get_answer();
    EXPECT_EQ(input_state().answer.view(), "Y");
    EXPECT_EQ(input_state().answer[1], '\0');
    EXPECT_EQ(input_state().answer_line.view(), "N");
    bc::get_answer();
    EXPECT_EQ(input_state().answer.view(), "N");
    EXPECT_TRUE(input_state().answer_line.empty());

    Str255 word, text = "  ,abc";
    bc::next_word(word, text);
    EXPECT_EQ(word.view(), "");
    EXPECT_EQ(text.view(), "abc");

    input_state().answer_line = "12x rest ";
    bc::get_answer();
    EXPECT_EQ(input_state().answer_number, 12);
    bc::unget_answer();
    EXPECT_EQ(input_state().answer_line.view(), "12x rest");
}

TEST_F(Keys, AutoEnterEndsTheLineAtItsMaximum) {
    EXPECT_EQ(edit("abcde", 5, true, true), "abcde");
    capture_output();
    EXPECT_EQ(edit("abcdef\r", 5), "abcde");
    EXPECT_NE(captured().find("abcde\x07\x18\b \b"), std::string::npos);
}

// Keys past a full line ring the bell, but no faster than a terminal can
// ring it: a burst of them costs one bell, a key a while later another.
TEST_F(Keys, KeysPastAFullLineRingAtMostFourTimesASecond) {
    capture_output();
    keys("abc" + std::string(50, 'x'));
    at_ms(100, [this] { keys("y"); });
    at_ms(300, [this] { keys("z"); });
    at_ms(400, [this] { keys("\r"); });
    Str255 buffer;
    bc::input_line(buffer, 3, true, false);
    EXPECT_EQ(buffer.view(), "abc");
    std::string out = captured();
    std::size_t bells = 0;
    for (std::size_t at = out.find("\x07\x18\b \b"); at != std::string::npos; at = out.find("\x07\x18\b \b", at + 1)) ++bells;
    EXPECT_EQ(bells, 2u) << "at the first x and at z";
    EXPECT_EQ(std::count(out.begin(), out.end(), '\x07'), 2);
}

TEST_F(Keys, TabsAlignToFourColumns) {
    EXPECT_EQ(edit("\t\r", 20), "    ");
    EXPECT_EQ(edit("abcde\t\r", 20), "abcde   ");
    EXPECT_EQ(edit("ab\t\r", 3), "ab ");
}

TEST_F(Keys, EditingKeys) {
    capture_output();
    EXPECT_EQ(edit("abc\x1b\r", 20), "");
    EXPECT_NE(captured().find("abc\b \b\b \b\b \b"), std::string::npos);
    EXPECT_EQ(edit("abc\b\x7f" "d\r", 20), "ad");
    capture_output();
    EXPECT_EQ(edit("a\x01" "b\r", 20), "ab");
    EXPECT_NE(captured().find("a\x18\x18\x18\b\b\b   \b\b\bb"), std::string::npos);
}

TEST_F(Keys, HiddenEchoShowsDots) {
    capture_output();
    EXPECT_EQ(edit("abc\r", 20, false), "abc");
    std::string out = captured();
    EXPECT_NE(out.find("..."), std::string::npos);
    EXPECT_EQ(out.find("abc"), std::string::npos);
}

TEST_F(Keys, TheCharacterFilter) {
    EXPECT_EQ(edit("a\xe9\xc4\r", 20), "a\xc4");
    pcbfiles_state().cfg.allow_all_chars = true;
    EXPECT_EQ(edit("a\xe9\r", 20), "a\xe9");
}

TEST_F(Keys, EscapeAsACharacterOnlyWithAutoEnter) {
    pcbfiles_state().cfg.esc_as_char = true;
    EXPECT_EQ(edit("a\x1b" "b", 3, true, true), "a\x1b" "b");
    EXPECT_EQ(edit("a\x1b\r", 3), "");
}

TEST_F(Keys, AnAbortRedrawsThePrompt) {
    bc::display("Name? ");
    capture_output();
    // One key at a time: keys typed ahead of an abort are dropped with it.
    const std::string typed = "ab\x0b" "c\r";
    for (std::size_t i = 0; i < typed.size(); ++i)
        at_ms(100 * static_cast<int>(i + 1), [this, c = typed[i]] { keys(std::string(1, c)); });
    Str255 buffer;
    bc::input_line(buffer, 20, true, false);
    EXPECT_EQ(buffer.view(), "abc");
    EXPECT_NE(captured().find("^K\r\n\rName? ab"), std::string::npos);
    EXPECT_EQ(display_state().current_line.view(), "Name? abc");
}

TEST_F(Keys, KeyAvailableInLocalMode) {
    EXPECT_FALSE(bc::key_available());
    display_state().type_ahead = "x";
    EXPECT_TRUE(bc::key_available());
    display_state().type_ahead.clear();
    keys("y");
    EXPECT_TRUE(bc::key_available());
}

TEST_F(Keys, DisconnectWarningsInTheLastMinutes) {
    bc::set_sys_int(bc::SYS_TIME_ALLOWED, 4);  // 4 minutes left
    capture_output();
    at_ms(1000, [this] { keys("x\r"); });  // after the warning's redraw
    Str255 buffer;
    bc::input_line(buffer, 20, true, false);
    std::string out = captured();
    EXPECT_NE(out.find("Warning: Automatic disconnect in (4) minutes! \r\n"), std::string::npos) << out;
    EXPECT_EQ(buffer.view(), "x");
}

}  // namespace
