// The paging door in-process: the real door on the example node, with the
// virtual clock, scripted keys and the speaker in memory.
#include <gtest/gtest.h>

#include <filesystem>

#include "door/door_app_state.h"
#include "door/paging.h"
#include "pcbfiles/pcb_node.h"
#include "platform/host/sound.h"
#include "support/scripted.h"

namespace {

using bc::door_app_state;

class Door : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        bct::fs::copy(bct::fs::path(BELLCOTE_SOURCE_DIR) / "examples" / "node1", dir(),
                      bct::fs::copy_options::recursive | bct::fs::copy_options::overwrite_existing);
        env("BELLCOTE_DRIVE_C", dir().string());
        env("BELLCOTE_SPEAKER", "none");
        args({"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"});
    }
    void config(const std::string& ring_limit, const std::string& hours, const std::string& restricted_limit,
                const std::string& f1 = "800", const std::string& f2 = "1000", const std::string& ms = "50") {
        write_file("BELLCOTE.CFG",
                   "I\r\n" + ring_limit + "\r\n" + hours + "\r\n" + restricted_limit + "\r\n" + f1 + "\r\n" + f2 +
                       "\r\n" + ms + "\r\n");
    }
    int page() {
        return run([this] {
            start_door();
            bc::door_main();
        });
    }
    bool shown(const std::string& text) const { return screen().find(text) != std::string::npos; }
    std::vector<bc::ToneEvent> tones() const { return bc::sound_tones(); }
};

struct Window {
    const char* hours;
    int hour, minute;
    bool restricted;
};

class Windows : public Door, public ::testing::WithParamInterface<Window> {};

TEST_P(Windows, RestrictedPeriod) {
    const Window& w = GetParam();
    config("0", w.hours, "0");
    set_time(w.hour, w.minute, 30);
    keys("hi\r\r");  // the reason, and the Enter after the ring limit
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(shown("You are in the RESTRICTED period 0 rings"), w.restricted) << screen();
    EXPECT_EQ(shown("You are in the UNRESTRICTED period 0 rings"), !w.restricted) << screen();
}

INSTANTIATE_TEST_SUITE_P(
    Times, Windows,
    ::testing::Values(Window{"22:00-06:00", 23, 30, true}, Window{"22:00-06:00", 5, 59, true},
                      Window{"22:00-06:00", 6, 0, true}, Window{"22:00-06:00", 6, 1, false},
                      Window{"22:00-06:00", 21, 59, false}, Window{"22:00-06:00", 22, 0, true},
                      Window{"09:00-17:00", 9, 0, true}, Window{"09:00-17:00", 17, 0, true},
                      Window{"09:00-17:00", 8, 59, false}, Window{"09:00-17:00", 17, 1, false},
                      Window{"12:00-12:00", 12, 0, true}, Window{"12:00-12:00", 12, 1, false},
                      Window{"12:00-12:00", 11, 59, false}));

TEST_F(Door, NoWindowNoMessages) {
    config("0", "", "0");
    keys("hi\r");
    at_ms(60 * 1000, [this] { keys("\r"); });  // a key typed earlier would end the ringing
    EXPECT_EQ(page(), 0);
    EXPECT_FALSE(shown("restricted")) << screen();
    EXPECT_TRUE(shown("Maximum Number of Rings Reached! Please try again later."));
}

TEST_F(Door, RemindersEveryTenthRing) {
    config("25", "", "0", "800", "1000", "1");
    keys("hi\r");
    at_ms(3600 * 1000, [this] { keys("\r"); });  // the Enter at the ring-limit prompt
    EXPECT_EQ(page(), 0);
    std::string s = screen();
    EXPECT_TRUE(shown("Maximum Number of Rings Reached!"));
    EXPECT_TRUE(shown("Ring 25!"));
    EXPECT_FALSE(shown("Ring 26!"));
    // Rings 10 and 20 are silent reminders: 23 bursts of 15 tone pairs.
    EXPECT_EQ(tones().size(), 23u * 30);
}

TEST_F(Door, ANegativeLimitIsAVeryLargeOne) {
    config("-1", "", "0", "800", "1000", "1");
    keys("hi\r");
    at_ms(200 * 1000, [this] { keys("x"); });
    EXPECT_EQ(page(), 0);
    EXPECT_FALSE(shown("Maximum Number of Rings")) << screen();
    EXPECT_TRUE(shown("Returning to:"));
}

TEST_F(Door, ARingIsFifteenTonePairs) {
    config("1", "", "0", "800", "1000", "50");
    keys("hi\r");
    at_ms(30 * 1000, [this] { keys("\r"); });
    EXPECT_EQ(page(), 0);
    auto t = tones();
    ASSERT_EQ(t.size(), 30u);
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_NEAR(t[i].frequency_hz, i % 2 ? 1000.0 : 800.0, 1.0) << i;
        EXPECT_GE(t[i].length_us, 50000) << i;
        EXPECT_LE(t[i].length_us, 65000) << i;
    }
}

TEST_F(Door, LowFrequenciesPlayNothingNew) {
    config("1", "", "0", "0", "18", "10");
    keys("hi\r");
    at_ms(30 * 1000, [this] { keys("\r"); });
    EXPECT_EQ(page(), 0);
    EXPECT_TRUE(tones().empty());
}

TEST_F(Door, AKeyEndsTheBurstAtItsNextPair) {
    config("5", "", "0", "800", "1000", "100");
    keys("hi\r");
    at_ms(1000, [this] { keys("x"); });
    EXPECT_EQ(page(), 0);
    EXPECT_LT(tones().size(), 30u);
    EXPECT_FALSE(shown("Ring 2!"));
}

struct Answer {
    const char* typed;
    bool pages;
};

class Answers : public Door, public ::testing::WithParamInterface<Answer> {};

TEST_P(Answers, OnlyNRefuses) {
    config("0", "22:00-06:00", "3");
    set_time(23, 30);
    // The last Enter ends the ringing at once.
    keys("hi\r" + std::string(GetParam().typed) + "\r\r");
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(shown("Ringing The Sysop!"), GetParam().pages) << screen();
}

INSTANTIATE_TEST_SUITE_P(Typed, Answers,
                         ::testing::Values(Answer{"n", false}, Answer{"N", false}, Answer{"no", true},
                                           Answer{"NO", true}, Answer{"Y", true}, Answer{"x", true},
                                           Answer{"", true}));

TEST_F(Door, TheRestrictedLimitReplacesTheLimit) {
    config("25", "22:00-06:00", "1", "800", "1000", "1");
    set_time(23, 30);
    keys("hi\ry\r");
    at_ms(600 * 1000, [this] { keys("\r"); });
    EXPECT_EQ(page(), 0);
    EXPECT_TRUE(shown("Ring 1!"));
    EXPECT_FALSE(shown("Ring 2!"));
}

TEST_F(Door, TheRequestIsLogged) {
    config("0", "", "0");
    keys("need a hand\r");
    at_ms(60 * 1000, [this] { keys("\r"); });
    EXPECT_EQ(page(), 0);
    EXPECT_TRUE(shown("Sysop:  Press F10 to Chat"));
    // The example node is node 1 of a network: its caller log is C:\CALLER1.
    std::string log = read_file("CALLER1");
    EXPECT_NE(log.find("      Paged Sysop at 12:00" + std::string(62 - 26, ' ') + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("      Reason: need a hand"), std::string::npos) << log;
}

struct NumberLine {
    const char* line;
    int code;        // exit code of the run
    int ring_limit;  // when it runs
};

class NumberLines : public Door, public ::testing::WithParamInterface<NumberLine> {};

TEST_P(NumberLines, RingLimitLine) {
    config(GetParam().line, "", "0");
    keys("\r");  // empty reason; or the Enter that ends the fatal delay
    EXPECT_EQ(page(), GetParam().code);
    if (GetParam().code == 0) { EXPECT_EQ(door_app_state().settings.ring_limit, GetParam().ring_limit); }
}

INSTANTIATE_TEST_SUITE_P(Lines, NumberLines,
                         ::testing::Values(NumberLine{"  42 rings", 0, 42}, NumberLine{"-7", 0, -7},
                                           NumberLine{"", 0, 0}, NumberLine{"+3", 0, 3},
                                           NumberLine{"abc", 99, 0}, NumberLine{"4x", 99, 0},
                                           NumberLine{"40000", 99, 0}));

// F10 answers the page with the chat. Taken at the key test of the ring
// loop it opens the chat at the start of the return; taken by the output
// path while a line is shown, inside the ringing, which goes on after it.
TEST_F(Door, F10AtTheKeyTestChatsThenReturns) {
    config("25", "", "0", "800", "1000", "10");
    keys("hi\r");
    at_ms(1000, [this] { key(0x4400); });  // in the pause after the first ring
    at_ms(5000, [this] { keys("hello\x1b"); });
    EXPECT_EQ(page(), 0);
    std::string s = screen();
    std::size_t ended = s.find("Sysop CHAT ended at 12:00");
    ASSERT_NE(ended, std::string::npos) << s;
    EXPECT_LT(s.find("hello"), ended);
    EXPECT_LT(ended, s.find("Returning to:")) << s;
    EXPECT_FALSE(shown("Ring 2!")) << s;
}

TEST_F(Door, F10WhileALineIsShownChatsInsideTheRinging) {
    config("2", "", "0", "800", "1000", "10");
    keys("hi");
    at_ms(100, [this] {
        keys("\r");
        key(0x4400);  // waiting when the lines after the reason are shown
    });
    at_ms(5000, [this] { keys("\x1b"); });
    at_ms(60 * 1000, [this] { keys("\r"); });  // the Enter at the ring-limit prompt
    EXPECT_EQ(page(), 0);
    std::string s = screen();
    std::size_t ended = s.find("Sysop CHAT ended at 12:00");
    ASSERT_NE(ended, std::string::npos) << s;
    EXPECT_LT(ended, s.find("Ring 2!")) << s;
    EXPECT_TRUE(shown("Maximum Number of Rings Reached!")) << s;
}

TEST_F(Door, AMissingConfigurationIsFatal) {
    std::filesystem::remove(path("BELLCOTE.CFG"));
    keys("\r");
    EXPECT_EQ(page(), 99);
}

// A caller whose call must end at one of the door's prompts: the door ends
// the call there, orderly, and does nothing more of the page.
class CallEnds : public pcbt::Node {
protected:
    void SetUp() override {
        Node::SetUp();
        env("NOCD", "1");
        // Everything shown goes to the debug log too: the logoff screen
        // clears the local one.
        env("QUODEBUG", "ON");
        env("CAPFILE", "SHOWN.OUT");
        write_file("BELLCOTE.CFG", "I\r\n0\r\n22:00-06:00\r\n3\r\n800\r\n1000\r\n1\r\n");
    }
    int page() {
        return run([this] {
            start_door();
            bc::door_main();
        });
    }
    // On at 10:00 with the given minutes.
    void logon(int allowed) {
        patch_sys_word(bc::SYS_LOGON_MINUTE, 10 * 60);
        patch_sys_word(bc::SYS_TIME_ALLOWED, static_cast<std::uint16_t>(allowed));
        patch_sys(bc::SYS_LOGON_TIME, "10:00");
    }
    bool shown(const std::string& text) const { return read_file("SHOWN.OUT").find(text) != std::string::npos; }
    void expect_ended_orderly() {
        std::string log = read_file("CALLER1");
        EXPECT_EQ(log.find("Paged Sysop"), std::string::npos) << log;
        EXPECT_EQ(log.find("Reason:"), std::string::npos) << log;
        EXPECT_EQ(log.find('\xE3'), std::string::npos) << log;
        EXPECT_NE(log.find("JOHN DOE Off Abnormally"), std::string::npos) << log;
        EXPECT_FALSE(shown("Ringing The Sysop!"));
        EXPECT_FALSE(shown("Returning to:"));
        EXPECT_TRUE(bc::sound_tones().empty());
        EXPECT_EQ(bytes("PCBOARD.SYS").substr(9, 119), std::string(119, ' '));
    }
};

TEST_F(CallEnds, TimeUsedUpAtTheReasonPrompt) {
    logon(60);
    set_time(11, 10);
    EXPECT_EQ(page(), 0);
    EXPECT_NE(read_file("CALLER1").find("      Time Limit Exceeded!"), std::string::npos);
    expect_ended_orderly();
}

struct Prompt {
    const char* name;
    int hour;           // the clock at the start
    const char* typed;  // before the keyboard time-out at the prompt
};

class CallEndsAt : public CallEnds, public ::testing::WithParamInterface<Prompt> {};

// A keyboard time-out of one minute ends the call at the prompt waited at.
TEST_P(CallEndsAt, KeyboardTimeOut) {
    logon(1000);
    set_dat_line(89, "1");
    set_time(GetParam().hour, 0);
    keys(GetParam().typed);
    EXPECT_EQ(page(), 0);
    EXPECT_NE(read_file("CALLER1").find("      Keyboard Time Expired!"), std::string::npos);
    if (std::string(GetParam().typed).empty()) {
        expect_ended_orderly();
    } else {
        EXPECT_FALSE(shown("Returning to:"));
        EXPECT_NE(read_file("CALLER1").find("JOHN DOE Off Abnormally"), std::string::npos);
    }
    if (GetParam().hour == 23) { EXPECT_FALSE(shown("Ringing The Sysop!")); }
}

INSTANTIATE_TEST_SUITE_P(Prompts, CallEndsAt,
                         ::testing::Values(Prompt{"Reason", 12, ""}, Prompt{"Confirmation", 23, "hi\r"},
                                           Prompt{"RingLimit", 12, "hi\r"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the caller typed and what PCBOARD.SYS holds are texts: the caller
// log, the printer copy and the fatal error log get them as they are.
const std::string MACRO_REASON = "@CLS@x$CLREOL$ $SYSOP$ @HOMEPHONE@";

TEST_F(CallEnds, TheReasonIsLoggedAsTyped) {
    logon(600);
    set_time(12, 0);
    patch_sys(bc::SYS_PRINTER, "-1");
    set_dat_line(119, "1");
    env("BELLCOTE_PRINTER", path("LPT1").string());
    keys(MACRO_REASON + "\r\r");
    EXPECT_EQ(page(), 0);
    const std::string line = "      Reason: " + MACRO_REASON;
    EXPECT_NE(read_file("CALLER1").find(line + std::string(62 - line.size(), ' ') + "\r\n"), std::string::npos)
        << read_file("CALLER1");
    EXPECT_NE(read_file("LPT1").find(line + "\r\n"), std::string::npos) << read_file("LPT1");
}

TEST_F(CallEnds, ANameHoldingMacrosIsLoggedOffAsItIs) {
    logon(60);
    set_time(11, 10);
    patch_sys(bc::SYS_FULL_NAME, "JOHN $SYSOP$ @CITY@");
    EXPECT_EQ(page(), 0);
    EXPECT_NE(read_file("CALLER1").find("12-22-26 (11:10) (1) JOHN $SYSOP$ @CITY@ Off Abnormally"), std::string::npos)
        << read_file("CALLER1");
}

TEST_F(CallEnds, TheFatalErrorLogNamesTheCallerAsHeIs) {
    logon(600);
    set_time(12, 0);
    patch_sys(bc::SYS_FULL_NAME, "JOHN $SYSOP$ @CITY@");
    write_file("BELLCOTE.CFG", "I\r\nabc\r\n");  // not a number: fatal
    keys("\r");
    EXPECT_EQ(page(), 99);
    std::string log = read_file("$door.err");
    EXPECT_NE(log.find("12-22-26 12:00 (1) JOHN $SYSOP$ @CITY@ in Bellcote"), std::string::npos) << log;
}

// A caller on the node's line who hangs up while the speaker rings: the
// burst stops at its next tone pair and the call ends through the logoff,
// with no further ring.
class HangUpWhileRinging : public pcbt::Node {
protected:
    void SetUp() override {
        Node::SetUp();
        env("QUODEBUG", "ON");
        env("CAPFILE", "SHOWN.OUT");
        // Bursts of 15 pairs of 100 ms tones: three seconds each.
        write_file("BELLCOTE.CFG", "I\r\n5\r\n\r\n3\r\n800\r\n1000\r\n100\r\n");
        patch_sys_word(bc::SYS_LOGON_MINUTE, 10 * 60);
        patch_sys_word(bc::SYS_TIME_ALLOWED, 600);
        patch_sys(bc::SYS_LOGON_TIME, "10:00");
        set_time(12, 0);
        line->up = true;
    }
};

TEST_F(HangUpWhileRinging, EndsTheBurstAndTheCallThroughTheLogoff) {
    at_ms(100, [this] { line->in = "hi\r"; });  // once the door has opened the port
    at_ms(1100, [this] { line->up = false; });  // inside the first burst
    EXPECT_EQ(run([this] {
                  start_door();
                  bc::door_main();
              }),
              0);
    const std::string shown = read_file("SHOWN.OUT");
    EXPECT_NE(shown.find("Ring 1!"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Ring 2!"), std::string::npos) << shown;
    EXPECT_LE(bc::sound_tones().size(), 12u);  // about a second of the burst, not all 30 tones
    EXPECT_LT(elapsed_ms(), 5000);
    const std::string log = read_file("CALLER1");
    EXPECT_NE(log.find("      Carrier Lost ..."), std::string::npos) << log;
    EXPECT_NE(log.find("JOHN DOE Off Abnormally"), std::string::npos) << log;
    EXPECT_EQ(bytes("PCBOARD.SYS").substr(9, 119), std::string(119, ' '));
}

}  // namespace
