// The paging door end to end: the real program in tmux on a copy of the
// example node, started LOCAL, with the clock set by libfaketime.
#include <gtest/gtest.h>

#include <csignal>

#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;

std::string config(const std::string& ring_limit, const std::string& hours, const std::string& restricted_limit,
                   int tone_ms = 5) {
    return "I\r\n" + ring_limit + "\r\n" + hours + "\r\n" + restricted_limit + "\r\n800\r\n1000\r\n" +
           std::to_string(tone_ms) + "\r\n";
}

RunOptions local(const Node& node, const std::string& time = "") {
    RunOptions o;
    o.args = {"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"};
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "wav:" + node.path("speaker.wav").string();
    // The clock runs ten times faster, so ring pauses pass quickly.
    o.faketime = (time.empty() ? std::string("@2026-12-22 12:00:00") : "@2026-12-22 " + time) + " x10";
    return o;
}

// Waits for the reason prompt and answers it.
::testing::AssertionResult give_reason(Door& door, const std::string& reason) {
    if (!door.wait_for("without paging.")) return ::testing::AssertionFailure() << "no reason prompt";
    if (!reason.empty()) door.type(reason);
    door.key("Enter");
    return ::testing::AssertionSuccess();
}

TEST(Paging, ShowsTheBannerAndAsksForTheReason) {
    Node node;
    Door door(node, local(node));
    ASSERT_TRUE(door.wait_for("Why do you want to page the Sysop?"));
    std::string s = door.screen();
    EXPECT_NE(s.find("Bellcote V1.7, "), std::string::npos) << s;
    EXPECT_NE(s.find("[ENTER] to return to BBS without paging."), std::string::npos) << s;
    EXPECT_NE(s.find("\n>\n"), std::string::npos) << s;  // the screen's trailing blanks are cut
    // The banner is bright cyan, the question bright yellow (tmux writes
    // the bright colours as 90-97).
    std::string c = door.screen(true);
    EXPECT_NE(c.find("\x1b[96mBellcote V1.7"), std::string::npos) << c;
    EXPECT_NE(c.find("\x1b[93mWhy do you want"), std::string::npos) << c;
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 0);
}

TEST(Paging, CtrlCDoesNotStopTheDoor) {
    Node node;
    Door door(node, local(node));
    ASSERT_TRUE(door.wait_for("without paging."));
    door.key("C-c");
    ASSERT_TRUE(door.signal(SIGINT));  // a break from outside, too
    door.type("still here");
    ASSERT_TRUE(door.wait_for("still here"));
    EXPECT_TRUE(door.running());
    door.key("Enter");
    ASSERT_TRUE(door.wait_for("Ringing The Sysop!"));
    door.type("x");
    EXPECT_EQ(door.wait_exit(), 0);
}

TEST(Paging, AnEmptyReasonReturnsAtOnce) {
    Node node;
    Door door(node, local(node));
    ASSERT_TRUE(give_reason(door, ""));
    EXPECT_EQ(door.wait_exit(), 0);
    std::string s = door.screen();
    EXPECT_NE(s.find("Returning to:"), std::string::npos) << s;
    EXPECT_EQ(s.find("Ringing"), std::string::npos) << s;
}

TEST(Paging, RingsUntilAKeyIsPressed) {
    Node node;
    node.write("BELLCOTE.CFG", config("25", "", "3"));
    Door door(node, local(node));
    ASSERT_TRUE(give_reason(door, "The printer is on fire"));
    ASSERT_TRUE(door.wait_for("Ringing The Sysop!"));
    ASSERT_TRUE(door.wait_for("Ring 2!"));
    std::string s = door.screen();
    EXPECT_NE(s.find("Sysop:  Press F10 to Chat"), std::string::npos) << s;
    EXPECT_NE(s.find("Reason: The printer is on fire"), std::string::npos) << s;
    EXPECT_NE(s.find("Press any Key Return to BBS!"), std::string::npos) << s;
    EXPECT_EQ(s.find("The Sysop has restricted"), std::string::npos) << s;
    door.type("x");
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_NE(door.screen().find("Returning to:"), std::string::npos);
}

TEST(Paging, RingLimitZeroStopsBeforeTheFirstRing) {
    Node node;
    node.write("BELLCOTE.CFG", config("0", "", "3"));
    Door door(node, local(node));
    ASSERT_TRUE(give_reason(door, "hello"));
    ASSERT_TRUE(door.wait_for("Press Enter to Return to BBS:"));
    std::string s = door.screen();
    EXPECT_NE(s.find("Maximum Number of Rings Reached! Please try again later."), std::string::npos) << s;
    EXPECT_EQ(s.find("Ring 1!"), std::string::npos) << s;
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 0);
}

TEST(Paging, RingLimitThreeRingsThreeTimes) {
    Node node;
    node.write("BELLCOTE.CFG", config("3", "", "3"));
    Door door(node, local(node));
    ASSERT_TRUE(give_reason(door, "hello"));
    ASSERT_TRUE(door.wait_for("Press Enter to Return to BBS:", 30s));
    std::string s = door.screen();
    EXPECT_NE(s.find("Ring 1!"), std::string::npos) << s;
    EXPECT_NE(s.find("Ring 3!"), std::string::npos) << s;
    EXPECT_EQ(s.find("Ring 4!"), std::string::npos) << s;
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 0);
}

struct WindowCase {
    const char* time;
    bool restricted;
};

class RestrictedWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(RestrictedWindow, TellsThePeriodAndTheRingsAllowed) {
    Node node;
    node.write("BELLCOTE.CFG", config("25", "22:00-06:00", "3"));
    Door door(node, local(node, GetParam().time));
    ASSERT_TRUE(give_reason(door, "hello"));
    ASSERT_TRUE(door.wait_for("rings will be allowed."));
    std::string s = door.screen();
    EXPECT_NE(s.find("The Sysop has restricted use of this door between the hours of 22:00-06:00."),
              std::string::npos)
        << s;
    if (GetParam().restricted) {
        EXPECT_NE(s.find("You are in the RESTRICTED period 3 rings will be allowed."), std::string::npos) << s;
        ASSERT_TRUE(door.wait_for("Are you sure you want to page the Sysop during RESTRICTED Time? Y/N:"));
        door.type("y");
        door.key("Enter");
    } else {
        EXPECT_NE(s.find("You are in the UNRESTRICTED period 25 rings will be allowed."), std::string::npos) << s;
    }
    ASSERT_TRUE(door.wait_for("Ring 1!"));
    door.type("x");
    EXPECT_EQ(door.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Times, RestrictedWindow,
                         ::testing::Values(WindowCase{"23:30:00", true}, WindowCase{"06:00:10", true},
                                           WindowCase{"06:01:00", false}));

struct AnswerCase {
    const char* typed;
    bool pages;
};

class Confirmation : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Confirmation, OnlyNReturnsToTheBbs) {
    Node node;
    node.write("BELLCOTE.CFG", config("25", "22:00-06:00", "3"));
    Door door(node, local(node, "23:30:00"));
    ASSERT_TRUE(give_reason(door, "hello"));
    ASSERT_TRUE(door.wait_for("Y/N:"));
    door.type(GetParam().typed);
    door.key("Enter");
    if (GetParam().pages) {
        ASSERT_TRUE(door.wait_for("Ringing The Sysop!"));
        door.type("x");
    }
    EXPECT_EQ(door.wait_exit(), 0);
    std::string s = door.screen();
    EXPECT_NE(s.find("Returning to:"), std::string::npos) << s;
    EXPECT_EQ(s.find("Ringing The Sysop!") != std::string::npos, GetParam().pages) << s;
}

INSTANTIATE_TEST_SUITE_P(Answers, Confirmation,
                         ::testing::Values(AnswerCase{"N", false}, AnswerCase{"n", false}, AnswerCase{"no", true}));

TEST(Paging, RestrictedRingLimitZeroRefusesWithoutAsking) {
    Node node;
    node.write("BELLCOTE.CFG", config("25", "22:00-06:00", "0"));
    Door door(node, local(node, "23:30:00"));
    ASSERT_TRUE(give_reason(door, "hello"));
    EXPECT_EQ(door.wait_exit(), 0);
    std::string s = door.screen();
    EXPECT_NE(s.find("You are in the RESTRICTED period 0 rings will be allowed."), std::string::npos) << s;
    EXPECT_EQ(s.find("Are you sure"), std::string::npos) << s;
    EXPECT_NE(s.find("Returning to:"), std::string::npos) << s;
}

TEST(Paging, ARingLimitThatIsNotANumberIsFatalAndNamesTheFileAndLine) {
    Node node;
    node.write("BELLCOTE.CFG", config("many", "", "3"));
    Door door(node, local(node));
    ASSERT_TRUE(door.wait_for("(15 second delay) Press (Enter):"));
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 99);
    std::string log = node.read("$door.err");
    std::size_t eol = log.find("\r\n");
    ASSERT_NE(eol, std::string::npos) << log;
    std::string header = log.substr(0, eol);
    std::string second = log.substr(eol + 2);
    EXPECT_NE(header.find("12-22-26"), std::string::npos) << header;
    EXPECT_NE(header.find("in Bellcote 3.44 of 11-22-92"), std::string::npos) << header;
    EXPECT_EQ(second.rfind(" C:\\BELLCOTE.CFG line 2: 'many' is not a number\r\n", 0), 0u) << second;
    EXPECT_EQ(second.size() - second.find("\r\n"), 2u) << "exactly two lines";
}

}  // namespace
