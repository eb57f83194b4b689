/*
 * Runs bc::flag_files() on scripted keys and captured output, then checks the flagged names left
 * in fileserv_state(). The answer comes from input_state().answer_line or, when that is empty,
 * from keys typed at the prompt, so state and keys must be in place before the call. The last test
 * reaches the same list through a pause in bc::display_file().
 */
#include <gtest/gtest.h>

#include <string>

#include "dispfile/display_file.h"
#include "fileserv/fileserv_state.h"
#include "fileserv/flags.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "support/scripted.h"

namespace {

using bc::input_state;
using bc::fileserv_state;
using bc::lifecycle_state;

class Flags : public bct::Scripted {
protected:
    // The base set-up and start_door() run first, so the values written here are in place when a
    // test body begins.
    void SetUp() override {
        Scripted::SetUp();
        start_door();
        lifecycle_state().mode_letter = 'K';
        bc::set_sys_int(bc::SYS_TIME_ALLOWED, 600);
        bc::set_sys_int(bc::SYS_LOGON_MINUTE, 12 * 60);
    }
    // Copies the flagged names afresh on each call and returns a reference to that copy, so a
    // result held across a second call changes with it.
    std::string& list() { return list_ = fileserv_state().flagged_files.str(); }
    std::string list_;
};

TEST_F(Flags, NothingStackedShowsTheListAndAsks) {
    keys("a.zip\r");
    capture_output();
    bc::flag_files();
    std::string out = captured();
    std::size_t none = out.find("No flags present.");
    std::size_t ask = out.find("Filename(s) to flag: (U)nflag, (Enter)=none? ");
    // npos is the largest size_t, so without these checks a missing prompt would pass EXPECT_LT.
    ASSERT_NE(none, std::string::npos) << out;
    ASSERT_NE(ask, std::string::npos) << out;
    EXPECT_LT(none, ask);
    EXPECT_EQ(list(), "A.ZIP");
    EXPECT_TRUE(input_state().answer_line.empty());
}

struct FlagCase {
    const char* before;
    const char* typed;  // the answer line after the "F"
    const char* after;
    const char* shown;  // a text the dialog shows, or empty
};

class FlagAnswers : public Flags, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagAnswers, ChangeTheList) {
    const FlagCase& c = GetParam();
    fileserv_state().flagged_files = c.before;
    input_state().answer_line = c.typed;
    capture_output();
    bc::flag_files();
    std::string out = captured();
    EXPECT_EQ(list(), c.after) << c.typed;
    if (*c.shown) {
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
    EXPECT_TRUE(input_state().answer_line.empty());
}

// Unflagging works on the text of the list, not name by name. "A.ZIP X.ZIP" is no such flag
// because B.ZIP stands between the two, and "A" cuts the first letter off AB.ZIP. A name goes
// together with the space before it, so removing the first one leaves that of the next: " B.ZIP".
INSTANTIATE_TEST_SUITE_P(
    Cases, FlagAnswers,
    ::testing::Values(
        FlagCase{"", "A.ZIP;B.ZIP", "A.ZIP B.ZIP", ""},
        FlagCase{"X.ZIP", "a.zip", "X.ZIP A.ZIP", ""},
        FlagCase{"", "A;B;C;D;E;F;G;H;I;J;K;L;M", "A B C D E F G H I J K L;M", ""},  // ten replacements
        FlagCase{"A.ZIP B.ZIP X.ZIP", "U B.ZIP", "A.ZIP X.ZIP", "Flagged files: A.ZIP X.ZIP\r\n"},
        FlagCase{"A.ZIP B.ZIP X.ZIP", "u *", "", "No flags present."},
        FlagCase{"A.ZIP B.ZIP X.ZIP", "U A.ZIP X.ZIP", "A.ZIP B.ZIP X.ZIP", "No such flag: A.ZIP X.ZIP\r\n"},
        FlagCase{"A.ZIP B.ZIP X.ZIP", "U A.ZIP B.ZIP", " X.ZIP", ""},
        FlagCase{"A.ZIP B.ZIP", "U A.ZIP", " B.ZIP", "Flagged files:  B.ZIP\r\n"},
        FlagCase{"AB.ZIP", "U A", "B.ZIP", "Flagged files: B.ZIP"}));

TEST_F(Flags, AFullListWarns) {
    // 245 characters plus " A.ZIP B.ZIP" would make 257, so the list is cut at 255 and the warning
    // shown.
    fileserv_state().flagged_files = std::string(245, 'X');
    input_state().answer_line = "A.ZIP;B.ZIP";
    capture_output();
    bc::flag_files();
    EXPECT_EQ(list().size(), 255u);
    EXPECT_NE(captured().find("WARNING:  Too many files flagged!  Please download before flagging any more."),
              std::string::npos);
}

TEST_F(Flags, UnflagWithNothingStackedAsks) {
    fileserv_state().flagged_files = "A.ZIP B.ZIP";
    input_state().answer_line = "U";
    // The U came without a name, so a second prompt reads the star, which clears the list.
    keys("*\r");
    capture_output();
    bc::flag_files();
    EXPECT_NE(captured().find("Filename(s) to UNflag: (*)all, (Enter)=none? "), std::string::npos);
    EXPECT_EQ(list(), "");
}

TEST_F(Flags, AnEmptyAnswerChangesNothing) {
    fileserv_state().flagged_files = "A.ZIP";
    keys("\r");
    bc::flag_files();
    EXPECT_EQ(list(), "A.ZIP");
}

std::string numbered_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}

// Flagging does not leave the pause: the same question comes back and needs an answer of its own,
// Enter to go on or n to stop. That is why each "f" line is followed by another key line.
TEST_F(Flags, FlagsAreAddedAndRemovedAtAMorePause) {
    bc::set_usr_byte(bc::USR_PAGE_LENGTH, 10);
    write_file("LISTING", numbered_lines(40));
    keys("f a.zip;b.zip;c.zip\r");  // first pause: flag three names
    keys("\r");                      // the pause again: go on
    keys("f u b.zip\r");             // second pause: unflag one
    keys("n\r");                     // stop
    capture_output();
    bc::display_file("LISTING", bc::DISPLAY_TEXT);
    std::string out = captured();
    EXPECT_EQ(list(), "A.ZIP C.ZIP");
    EXPECT_NE(out.find("Flagged files: A.ZIP C.ZIP"), std::string::npos) << out;
    EXPECT_NE(out.find("line 21\r\n"), std::string::npos) << "the listing went on after the first pause";
    EXPECT_EQ(out.find("line 22\r\n"), std::string::npos) << out;
}

}  // namespace
