// Time accounting, the time limit and scheduled events on the virtual clock.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "input/carrier.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "input/timelimit.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "support/scripted.h"

namespace {

using bc::pcbfiles_state;
using bc::input_state;
using bc::lifecycle_state;

class Time : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        args({"C:\\BELLCOTE.CFG", "C:\\"});
        start_door();
        bc::savestr(pcbfiles_state().cfg.caller_log_file, "CALLER");
        pcbfiles_state().security_level = 20;
        // Logged on at 12:00 (the clock's start) with an hour.
        logon(720, 60);
    }
    void TearDown() override {
        bc::host_clear_end_signal();
        Scripted::TearDown();
    }
    static void logon(int minute, int allowed) {
        bc::set_sys_int(bc::SYS_LOGON_MINUTE, static_cast<std::int16_t>(minute));
        bc::set_sys_int(bc::SYS_TIME_ALLOWED, static_cast<std::int16_t>(allowed));
        bc::set_sys_int(bc::SYS_CONF_ADD_MINUTES, 0);
        bc::set_sys_int(bc::SYS_CREDIT_MINUTES, 0);
        bc::set_sys_int(bc::SYS_PRIOR_MINUTES, 0);
    }
    static void event(const char* time, int margin, bool slide = false) {
        bc::SystemConfig& c = pcbfiles_state().cfg;
        c.event_active = true;
        c.event_time = time;
        c.event_margin = static_cast<std::int16_t>(margin);
        c.event_slide = slide;
    }
    std::string log() const { return read_file("CALLER"); }
    static int count(const std::string& s, const std::string& what) {
        int n = 0;
        for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
        return n;
    }
};

TEST_F(Time, MinutesUsedWrapAtMidnight) {
    set_time(0, 10);
    logon(1430, 60);
    EXPECT_EQ(bc::minutes_used(), 20);
    set_time(23, 59);
    EXPECT_EQ(bc::minutes_used(), 9);
}

TEST_F(Time, MinutesLeftAddEveryFigureAndAreStored) {
    set_time(12, 10);
    EXPECT_EQ(bc::minutes_left(), 50);
    EXPECT_EQ(bc::sys_int(bc::SYS_MINUTES_LEFT), 50);
    bc::set_sys_int(bc::SYS_CONF_ADD_MINUTES, 5);
    bc::set_sys_int(bc::SYS_CREDIT_MINUTES, -3);
    bc::set_sys_int(bc::SYS_PRIOR_MINUTES, 10);
    EXPECT_EQ(bc::minutes_left(), 62);
    EXPECT_EQ(bc::sys_int(bc::SYS_MINUTES_LEFT), 62);
}

TEST_F(Time, SecurityZeroLeavesNoTime) {
    pcbfiles_state().security_level = 0;
    EXPECT_EQ(bc::minutes_left(), 0);
    EXPECT_EQ(bc::sys_int(bc::SYS_MINUTES_LEFT), 0);
    bc::check_time_limit();
    EXPECT_TRUE(input_state().forced_logoff);
}

struct LimitCase {
    char mode;
    bool chat;
    bool ends;
};

class Limits : public Time, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(Limits, TimeUsedUp) {
    lifecycle_state().mode_letter = GetParam().mode;
    input_state().chat_active = GetParam().chat;
    set_time(13, 0);  // 60 of 60 minutes used
    bc::check_time_limit();
    EXPECT_EQ(input_state().forced_logoff, GetParam().ends);
    EXPECT_EQ(count(log(), "      Time Limit Exceeded!"), GetParam().ends ? 1 : 0);
    EXPECT_EQ(bc::minutes_left(), 0);  // the time is counted in every mode
}

INSTANTIATE_TEST_SUITE_P(Modes, Limits,
                         ::testing::Values(LimitCase{'-', false, true}, LimitCase{'N', false, true},
                                           LimitCase{'-', true, false}, LimitCase{'K', false, false},
                                           LimitCase{'R', false, false}, LimitCase{'G', false, false}));

TEST_F(Time, TheLimitIsReportedOnce) {
    set_time(13, 5);
    bc::check_time_limit();
    bc::check_time_limit();
    EXPECT_EQ(count(log(), "Time Limit Exceeded!"), 1);
    EXPECT_EQ(count(screen(), "Time Limit Exceeded!"), 1);
}

TEST_F(Time, OneMinuteLeftIsNotTheEnd) {
    set_time(12, 59);
    bc::check_time_limit();
    EXPECT_FALSE(input_state().forced_logoff);
}

TEST_F(Time, NoEventIsAThousandMinutesAway) {
    EXPECT_EQ(bc::minutes_until_event(), 1000);
    EXPECT_FALSE(bc::check_event(true));
    EXPECT_FALSE(bc::check_event(false));
}

TEST_F(Time, AnEventAfterMidnight) {
    set_time(23, 30);
    logon(1380, 300);
    event("02:00", 0);
    EXPECT_EQ(bc::minutes_until_event(), 150);
}

TEST_F(Time, AnEventAfterMidnightWithTheClockPastMidnightToo) {
    // On since 23:50, the event at 00:30, the clock at 00:10.
    set_time(0, 10);
    logon(1430, 300);
    event("00:30", 0);
    EXPECT_EQ(bc::minutes_until_event(), 20);
}

TEST_F(Time, InsideTheMarginTheEventIsNow) {
    event("12:03", 5);
    EXPECT_EQ(bc::minutes_until_event(), 0);
    event("12:05", 5);
    EXPECT_EQ(bc::minutes_until_event(), 5);
}

TEST_F(Time, AnEventTooCloseCutsTheTimeOnceWithANotice) {
    // 50 minutes left at 12:10, the event at 12:40.
    set_time(12, 10);
    event("12:40", 0);
    EXPECT_TRUE(bc::check_event(true));
    EXPECT_NE(screen().find("Time limit reduced from (50) because an event is scheduled in 30 minutes."),
              std::string::npos)
        << screen();
    EXPECT_EQ(bc::sys_int(bc::SYS_CONF_ADD_MINUTES), -20);
    EXPECT_EQ(bc::minutes_left(), 30);
    // A later cut is silent.
    bc::add_credit_seconds(600);
    EXPECT_EQ(bc::minutes_left(), 30);
    EXPECT_EQ(count(screen(), "Time limit reduced"), 1);
}

TEST_F(Time, AnEventFartherAwayLeavesTheTime) {
    set_time(12, 10);
    event("14:00", 0);
    EXPECT_FALSE(bc::check_event(true));
    EXPECT_EQ(bc::minutes_left(), 50);
    EXPECT_EQ(screen().find("Time limit reduced"), std::string::npos);
}

TEST_F(Time, ASlidingEventKeepsTheTime) {
    set_time(12, 10);
    event("12:40", 0, true);
    EXPECT_TRUE(bc::check_event(true));  // it still limits the call
    EXPECT_EQ(bc::minutes_left(), 50);
    EXPECT_EQ(screen().find("Time limit reduced"), std::string::npos);
}

struct Due {
    const char* time;
    int margin;
    bool due;
};

class DueEvents : public Time, public ::testing::WithParamInterface<Due> {};

TEST_P(DueEvents, AtTheEnd) {
    set_time(12, 30);
    logon(720, 600);
    event(GetParam().time, GetParam().margin, true);
    EXPECT_EQ(bc::check_event(false), GetParam().due);
}

INSTANTIATE_TEST_SUITE_P(Times, DueEvents,
                         ::testing::Values(Due{"12:30", 0, true}, Due{"12:20", 0, true}, Due{"12:33", 0, false},
                                           Due{"12:33", -5, true}, Due{"12:36", -5, false},
                                           Due{"12:28", 5, false}));

TEST_F(Time, CreditsAreWholeMinutes) {
    bc::add_credit_seconds(300);
    EXPECT_EQ(bc::sys_int(bc::SYS_CREDIT_MINUTES), 5);
    bc::add_credit_seconds(-60);
    EXPECT_EQ(bc::sys_int(bc::SYS_CREDIT_MINUTES), 4);
    bc::add_credit_seconds(-119);  // toward zero: one minute
    EXPECT_EQ(bc::sys_int(bc::SYS_CREDIT_MINUTES), 3);
    EXPECT_EQ(bc::minutes_left(), 63);
}

TEST_F(Time, AGainRunsIntoTheEvent) {
    set_time(12, 10);
    event("13:10", 0);
    EXPECT_EQ(bc::minutes_left(), 50);
    bc::add_credit_seconds(1200);  // 70 minutes, but the event is 60 away
    EXPECT_EQ(bc::minutes_left(), 60);
}

TEST_F(Time, TheActivityChangesOnlyWhenItDiffers) {
    input_state().activities[7].count = 3;
    bc::set_activity('7');
    EXPECT_EQ(input_state().activity, '7');
    EXPECT_EQ(input_state().current_activity.count, 3);
    input_state().current_activity.count = 9;
    bc::set_activity('7');
    EXPECT_EQ(input_state().current_activity.count, 9);
}

// ---- the BBS's signals ------------------------------------------------------------------

class EndSignals : public Time, public ::testing::WithParamInterface<int> {};

TEST_P(EndSignals, EndTheCallAtTheNextCheck) {
    bc::host_catch_end_signals();
    std::raise(GetParam());
    EXPECT_EQ(bc::host_end_signal(), GetParam());
    bc::check_time_limit();
    EXPECT_TRUE(input_state().forced_logoff);
    // Not a time limit: no message.
    EXPECT_EQ(log().find("Time Limit Exceeded!"), std::string::npos);
}

TEST_P(EndSignals, WakeEveryKeyWait) {
    bc::host_catch_end_signals();
    pcbfiles_state().local_mode = true;
    EXPECT_FALSE(bc::key_available());
    std::raise(GetParam());
    EXPECT_TRUE(bc::key_available());
    EXPECT_EQ(bc::get_key(), bc::LOST_CARRIER);
    EXPECT_TRUE(input_state().forced_logoff);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignals, ::testing::Values(SIGHUP, SIGTERM));

}  // namespace
