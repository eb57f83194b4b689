#include <gtest/gtest.h>

#include "display/display_state.h"
#include "display/output.h"
#include "display/prompts.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "support/scripted.h"

namespace {

using bc::pcbfiles_state;
using bc::display_state;
using bc::input_state;
using bc::lifecycle_state;

class Prompts : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
        lifecycle_state().mode_letter = 'K';  // no time-left text at the pause
        bc::set_usr_byte(bc::USR_PAGE_LENGTH, 23);
    }
    // Shows lines until more_check stops them or n are shown.
    int listing(int n) {
        for (int i = 0; i < n; ++i) {
            if (bc::more_check()) return i;
            bc::display_line("line");
        }
        return n;
    }
};

TEST_F(Prompts, PausesWhenAPageIsFull) {
    display_state().line_count = 23;
    keys("\r");
    EXPECT_FALSE(bc::more_check());
    EXPECT_EQ(display_state().line_count, 23) << "no pause yet";
    display_state().line_count = 24;
    capture_output();
    EXPECT_FALSE(bc::more_check());
    EXPECT_EQ(display_state().line_count, 1);
    EXPECT_NE(captured().find("More: (Enter) or (Y)es, (N)o, (NS)non-stop? "), std::string::npos);
}

TEST_F(Prompts, ShortPagesNeverPause) {
    bc::set_usr_byte(bc::USR_PAGE_LENGTH, 5);
    display_state().line_count = 400;
    EXPECT_FALSE(bc::more_check());
    EXPECT_EQ(display_state().line_count, 400);
}

struct PauseAnswer {
    const char* typed;
    bool stops;
    std::int16_t line_count;
    const char* left;
};

class PauseAnswers : public Prompts, public ::testing::WithParamInterface<PauseAnswer> {};

TEST_P(PauseAnswers, SettleTheListing) {
    const PauseAnswer& a = GetParam();
    display_state().line_count = 24;
    keys(std::string(a.typed) + "\r");
    EXPECT_EQ(bc::more_check(), a.stops);
    EXPECT_EQ(display_state().line_count, a.line_count);
    EXPECT_EQ(input_state().answer_line.view(), a.left);
}

INSTANTIATE_TEST_SUITE_P(Answers, PauseAnswers,
                         ::testing::Values(PauseAnswer{"", false, 1, ""}, PauseAnswer{"y", false, 1, ""},
                                           PauseAnswer{"n", true, 1000, ""}, PauseAnswer{"ns", false, -30000, ""},
                                           PauseAnswer{"n q", true, 1000, "Q"},
                                           PauseAnswer{"g", true, 1000, "G"}));

TEST_F(Prompts, NonStopAtAnAnswerPrompt) {
    keys("y ns\r");
    bc::ask("Continue?", "(Y/N)");
    EXPECT_EQ(input_state().answer_line.view(), "Y");
    EXPECT_EQ(display_state().line_count, 1) << "ask marks the prompt";
    keys("y ns\r");
    bc::read_answer();
    EXPECT_EQ(input_state().answer_line.view(), "Y");
    EXPECT_EQ(display_state().line_count, -30000);
}

TEST_F(Prompts, NoPauseSkipsPausesButNotPressEnter) {
    lifecycle_state().no_pause = true;
    display_state().line_count = 100;
    EXPECT_FALSE(bc::more_check());
    bc::pause_if_needed();
    EXPECT_EQ(display_state().line_count, 100);
    keys("\r");
    capture_output();
    bc::press_enter();
    EXPECT_NE(captured().find("Press (Enter) to continue: "), std::string::npos);
}

TEST_F(Prompts, ThePromptLineIsBlankedAfterTheAnswer) {
    capture_output();
    keys("ok\r");
    bc::ask("Q:", "x");
    std::string out = captured();
    // prompt, typed text, then CR, blanks over both, CR
    EXPECT_NE(out.find("ok\r" + std::string(2 + 4 + 2, ' ') + "\r"), std::string::npos) << out;
    pcbfiles_state().ansi_on = true;
    capture_output();
    keys("ok\r");
    bc::ask("Q:", "x");
    // With colour, every key is followed by the default colour.
    EXPECT_NE(captured().find("k\x1b[0m\r\x1b[K"), std::string::npos);
}

TEST_F(Prompts, TheListingGoesOnInItsColour) {
    pcbfiles_state().ansi_on = true;
    bc::display("\x1b[0;1;35mpurple");
    display_state().current_colour = "\x1b[0;1;35m";
    display_state().line_count = 24;
    capture_output();
    keys("\r");
    EXPECT_FALSE(bc::more_check());
    std::string out = captured();
    EXPECT_EQ(out.substr(out.size() - 9), "\x1b[0;1;35m");
    EXPECT_EQ(display_state().current_colour.view(), "\x1b[0;1;35m");
}

TEST_F(Prompts, ALongListingPausesEveryPage) {
    keys("\r");
    keys("n\r");
    int shown = listing(100);
    // 24 lines before the first pause (one more than the page), 23 after it
    // (the pause line itself counts as the first).
    EXPECT_EQ(shown, 24 + 23);
}

TEST_F(Prompts, TwentyUnsettledPausesEndTheCall) {
    display_state().line_count = 24;
    // "F" and an empty file name: the flag dialog settles nothing. (A "?"
    // shows help, whose listing check starts the count afresh.)
    for (int i = 0; i < 20; ++i) at_ms(1000 * (i + 1), [this] { keys("f\r\r"); });
    EXPECT_TRUE(bc::more_check());
    EXPECT_TRUE(input_state().forced_logoff);
    EXPECT_NE(screen().find("Excessive Input Errors!"), std::string::npos);
}

TEST_F(Prompts, ExpertCallersGetNoEnterPause) {
    display_state().line_count = 5;
    bc::set_usr_text(bc::USR_EXPERT, "Y");
    bc::pause_if_needed();
    EXPECT_EQ(display_state().line_count, 5);
    bc::set_usr_text(bc::USR_EXPERT, "N");
    keys("\r");
    bc::pause_if_needed();
    EXPECT_EQ(display_state().line_count, 1);
}

}  // namespace
