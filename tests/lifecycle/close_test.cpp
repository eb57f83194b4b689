// The return to the BBS in-process: the real start-up and close_door on a
// copy of the example node, the files checked byte by byte afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "door/paging.h"
#include "input/carrier.h"
#include "input/input_state.h"
#include "input/timelimit.h"
#include "lifecycle/close.h"
#include "lifecycle/lifecycle_state.h"
#include "lifecycle/startup.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_node.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/platform.h"

namespace {

using bc::input_state;
using bc::lifecycle_state;
namespace fs = std::filesystem;

const std::string STARS(62, '*');

class Close : public pcbt::Node {
protected:
    void SetUp() override {
        Node::SetUp();
        sys_ = bytes("PCBOARD.SYS");
        users_ = bytes("USERS");
    }
    // The caller logged on at `minute` with `allowed` minutes.
    void logon(int minute, int allowed, const std::string& time_text) {
        patch_sys_word(bc::SYS_LOGON_MINUTE, static_cast<std::uint16_t>(minute));
        patch_sys_word(bc::SYS_TIME_ALLOWED, static_cast<std::uint16_t>(allowed));
        patch_sys(bc::SYS_LOGON_TIME, time_text);
        sys_ = bytes("PCBOARD.SYS");
    }
    // Start-up, then fn inside the call, then close_door; the exit code.
    int call(const std::function<void()>& fn = [] {}) {
        return run([&] {
            start_door();
            bc::open_door();
            fn();
            bc::close_door();
        });
    }
    int forced(const std::function<void()>& fn = [] {}) {
        return call([&] {
            fn();
            input_state().forced_logoff = true;
        });
    }
    // The caller log as its 64-byte records, without their line ends.
    std::vector<std::string> records() const {
        std::string log = read_file("CALLER1");
        std::vector<std::string> out;
        for (std::size_t i = 0; i + 64 <= log.size(); i += 64) {
            EXPECT_EQ(log.substr(i + 62, 2), "\r\n");
            out.push_back(log.substr(i, 62));
        }
        EXPECT_EQ(log.size() % 64, 0u);
        return out;
    }
    static std::string padded(const std::string& s) { return s + std::string(62 - s.size(), ' '); }
    bool logged(const std::string& record) const {
        for (const std::string& r : records())
            if (r == padded(record)) return true;
        return false;
    }
    std::string sys_, users_;
};

TEST_F(Close, ANormalReturnWritesTheCallerBackWithTheConference) {
    env("NOCD", "1");
    patch_user(2, bc::USR_LAST_CONFERENCE, "\x03");
    patch_user_word(2, bc::USR_LAST_CONFERENCE_WORD, 3);
    users_ = bytes("USERS");
    EXPECT_EQ(call(), 0);
    std::string expect = sys_;
    expect[bc::SYS_CONFERENCE.offset] = '\x03';
    put_word(expect, bc::SYS_CONFERENCE_WORD, 3);
    // The time accounting writes its figures too.
    put_word(expect, bc::SYS_MINUTES_LEFT, word(bytes("PCBOARD.SYS"), bc::SYS_MINUTES_LEFT));
    EXPECT_EQ(bytes("PCBOARD.SYS"), expect);
    EXPECT_EQ(bytes("USERS"), users_);
    EXPECT_FALSE(fs::exists(path("CALLER1")));  // nothing to log
}

TEST_F(Close, ALostCarrierIsAForcedLogoff) {
    set_time(10, 20);
    EXPECT_EQ(call(), 0);
    EXPECT_TRUE(logged("      Carrier Lost ..."));
    EXPECT_TRUE(logged("      Minutes Used: 21"));
    EXPECT_TRUE(logged("12-22-26 (10:20) (1) JOHN DOE Off Abnormally"));
    std::string after = bytes("PCBOARD.SYS");
    EXPECT_EQ(after.substr(0, 9), sys_.substr(0, 9));
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(after.substr(128), sys_.substr(128));
}

TEST_F(Close, TheTimeLimitAtMidnight) {
    // On at 23:58 yesterday with 5 minutes; one minute of credit.
    env("NOCD", "1");
    set_time(0, 3, 10, 2026, 12, 23);
    logon(1438, 4, "23:58");
    patch_sys_word(bc::SYS_CREDIT_MINUTES, 1);
    patch_user(2, bc::USR_LAST_DATE_ON, "261222");
    patch_user_word(2, bc::USR_MINUTES_TODAY, 15);
    sys_ = bytes("PCBOARD.SYS");
    users_ = bytes("USERS");
    EXPECT_EQ(call([] { bc::check_time_limit(); }), 0);
    EXPECT_TRUE(input_state().forced_logoff);
    auto recs = records();
    ASSERT_GE(recs.size(), 4u);
    EXPECT_EQ(recs[recs.size() - 4], padded("      Time Limit Exceeded!"));
    EXPECT_EQ(recs[recs.size() - 3], padded("      Minutes Used: 6"));
    EXPECT_EQ(recs[recs.size() - 2], padded("12-23-26 (00:03) (1) JOHN DOE Off Abnormally"));
    EXPECT_EQ(recs[recs.size() - 1], STARS);

    // Today began at midnight: the minutes after it, less the credit.
    std::string expect = users_.substr(400, 400);
    put(expect, bc::USR_LAST_DATE_ON, "261223");
    put(expect, bc::USR_LAST_TIME_ON, "23:58");
    put_word(expect, bc::USR_MINUTES_TODAY, 3);
    EXPECT_EQ(user(2), expect);
    EXPECT_EQ(user(1), users_.substr(0, 400));
    EXPECT_EQ(bytes("PCBOARD.SYS").substr(9, 119), std::string(119, ' '));
}

TEST_F(Close, TheSameDayAddsTheCallToTheMinutesToday) {
    set_time(10, 30);
    patch_user(2, bc::USR_LAST_DATE_ON, "261222");
    patch_user_word(2, bc::USR_MINUTES_TODAY, 15);
    EXPECT_EQ(forced(), 0);
    EXPECT_EQ(word(user(2), bc::USR_MINUTES_TODAY), 15 + 31);
    EXPECT_EQ(text(user(2), bc::USR_LAST_TIME_ON), "10:00");
}

TEST_F(Close, ModeGLogsAutomaticallyAndTakesThePortSpeed) {
    caller_args("G");
    set_time(10, 5);
    int code = run([this] {
        start_door();
        bc::open_door();
        input_state().forced_logoff = true;
        bc::logoff_processing();
    });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(bc::sys_text(bc::SYS_CONNECT_SPEED), "38400");
    EXPECT_TRUE(logged("12-22-26 (10:05) (1) JOHN DOE Off Automatically"));
    EXPECT_FALSE(on_screen("says goodbye")) << screen();  // no logoff screen
    EXPECT_FALSE(logged("      Carrier Lost ..."));               // not in mode G
}

TEST_F(Close, AQuitAnswerIsAutomaticToo) {
    set_time(10, 5);
    EXPECT_EQ(run([this] {
                  start_door();
                  bc::open_door();
                  input_state().answer_line = "Q";
                  bc::logoff_processing();
              }),
              -1);
    EXPECT_EQ(bc::sys_text(bc::SYS_CONNECT_SPEED), "38400");
    EXPECT_TRUE(logged("12-22-26 (10:05) (1) JOHN DOE Off Abnormally"));
}

TEST_F(Close, TheLogoffWorkComesBeforeTheHangUp) {
    // The carrier stays, so the hang-up shows each of its steps locally.
    env("NOCD", "1");
    patch_sys(bc::SYS_GRAPHICS, "N");  // the plain logoff screen
    write_file("$$LOGOFF.BAT", "echo 'The logoff batch ran' > '$DOOR.RES'\n");
    set_time(10, 5);
    EXPECT_EQ(forced(), 0);
    const std::string s = screen();
    std::size_t goodbye = s.find("Thank you for calling Harbour BBS, JOHN!");
    std::size_t minutes = s.find("Minutes Used: 6");
    std::size_t batch = s.find("The logoff batch ran");
    std::size_t hang_up = s.find("Drop Carrier ...");
    ASSERT_NE(goodbye, std::string::npos) << s;
    ASSERT_NE(minutes, std::string::npos) << s;
    ASSERT_NE(batch, std::string::npos) << s;
    ASSERT_NE(hang_up, std::string::npos) << s;
    EXPECT_LT(goodbye, minutes) << s;
    EXPECT_LT(minutes, batch) << s;
    EXPECT_LT(batch, hang_up) << s;
}

TEST_F(Close, TheLogoffScreenIsShownOtherwise) {
    set_time(10, 5);
    EXPECT_EQ(forced(), 0);
    EXPECT_TRUE(on_screen("Harbour BBS says goodbye to JOHN DOE.")) << screen();
}

TEST_F(Close, PcbGSkipsTheLogoffWorkButStillBlanks) {
    env("PCB-G", "1");
    set_time(10, 5);
    EXPECT_EQ(forced(), 0);
    EXPECT_EQ(bytes("USERS"), users_);
    EXPECT_FALSE(logged("12-22-26 (10:05) (1) JOHN DOE Off Abnormally"));
    EXPECT_EQ(bytes("PCBOARD.SYS").substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(lifecycle_state().logoff_marker, -99);
}

TEST_F(Close, SysopNextXLeavesAnEmptyEndpcb) {
    patch_sys(bc::SYS_SYSOP_NEXT, "X");
    EXPECT_EQ(forced(), 0);
    ASSERT_TRUE(fs::exists(path("ENDPCB")));
    EXPECT_EQ(fs::file_size(path("ENDPCB")), 0u);
    EXPECT_EQ(bytes("PCBOARD.SYS")[8], 'X');
}

TEST_F(Close, ExitAfterCallerMarksXWithoutEndpcb) {
    set_dat_line(78, "-1");
    EXPECT_EQ(forced(), 0);
    EXPECT_FALSE(fs::exists(path("ENDPCB")));
    EXPECT_EQ(bytes("PCBOARD.SYS")[8], 'X');
}

TEST_F(Close, ExitAfterCallerKeepsTheSysopsN) {
    set_dat_line(78, "-1");
    patch_sys(bc::SYS_SYSOP_NEXT, "N");
    EXPECT_EQ(forced(), 0);
    EXPECT_EQ(bytes("PCBOARD.SYS")[8], 'N');
}

class Events : public Close {
protected:
    void SetUp() override {
        Close::SetUp();
        // The nightly event is due at 10:30.
        set_dat_line(112, "-1");
        set_dat_line(113, "10:30");
        set_dat_line(114, "0");
        set_time(10, 31);
        write_file("EVENT.SYS", "rem the nightly event\r\n");
    }
};

TEST_F(Events, ADueEventTurnsEventSysIntoEventBat) {
    EXPECT_EQ(forced(), 0);
    EXPECT_FALSE(fs::exists(path("EVENT.SYS")));
    EXPECT_EQ(read_file("EVENT.BAT"), "rem the nightly event\r\n");
    auto recs = records();
    ASSERT_GE(recs.size(), 2u);
    EXPECT_EQ(recs[recs.size() - 2], padded("      Scheduled Event ran at 10:31"));
    EXPECT_EQ(recs[recs.size() - 1], STARS);
    EXPECT_TRUE(lifecycle_state().event_ran);
}

TEST_F(Events, AnEventBatFromBeforeIsReplaced) {
    write_file("EVENT.BAT", "old\r\n");
    EXPECT_EQ(forced(), 0);
    EXPECT_FALSE(fs::exists(path("EVENT.SYS")));
    EXPECT_EQ(read_file("EVENT.BAT"), "rem the nightly event\r\n");
}

TEST_F(Events, ACopyThatRunsOutOfSpaceKeepsEventSys) {
    write_file("EVENT.BAT", "old\r\n");
    // No caller log: the copy is the first write of the logoff.
    set_dat_line(30, "");
    set_dat_line(90, "0");
    EXPECT_EQ(forced([] { bc::seam_fail(bc::SysCall::Write, ENOSPC); }), 0);
    EXPECT_TRUE(on_screen("Sorry, no disk space for C:\\EVENT.BAT"));
    EXPECT_FALSE(fs::exists(path("EVENT.BAT")));
    EXPECT_EQ(read_file("EVENT.SYS"), "rem the nightly event\r\n");
}

TEST_F(Events, AMissingEventSysIsQuiet) {
    fs::remove(path("EVENT.SYS"));
    EXPECT_EQ(forced(), 0);
    EXPECT_FALSE(fs::exists(path("EVENT.BAT")));
    EXPECT_TRUE(lifecycle_state().event_ran);
}

TEST_F(Events, AnEventNotYetDueStays) {
    set_time(10, 20);
    EXPECT_EQ(forced(), 0);
    EXPECT_TRUE(fs::exists(path("EVENT.SYS")));
    EXPECT_FALSE(fs::exists(path("EVENT.BAT")));
    EXPECT_FALSE(lifecycle_state().event_ran);
}

// After the hang-up the modem goes off-hook when an event ran in the
// logoff or the configuration asks for it; either alone is enough.
struct OffHookCase {
    const char* name;
    bool event_due;
    bool off_hook_when_done;
    bool goes_off_hook;
};

void PrintTo(const OffHookCase& c, std::ostream* os) { *os << c.name; }

class OffHook : public Events, public ::testing::WithParamInterface<OffHookCase> {};

TEST_P(OffHook, AfterTheHangUp) {
    const OffHookCase& c = GetParam();
    if (!c.event_due) set_time(10, 20);
    set_dat_line(61, c.off_hook_when_done ? "-1" : "0");
    EXPECT_EQ(forced(), 0);
    EXPECT_EQ(lifecycle_state().event_ran, c.event_due);
    EXPECT_EQ(on_screen("Going Off-Hook"), c.goes_off_hook) << screen();
}

INSTANTIATE_TEST_SUITE_P(Close, OffHook,
                         ::testing::Values(OffHookCase{"Neither", false, false, false},
                                           OffHookCase{"EventAlone", true, false, true},
                                           OffHookCase{"FlagAlone", false, true, true},
                                           OffHookCase{"Both", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Close, ALocalRunWritesRecordOneOnly) {
    args({"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"});
    struct stat before {};
    ASSERT_EQ(::stat(path("PCBOARD.SYS").c_str(), &before), 0);
    EXPECT_EQ(forced(), 0);  // no logoff work for the sysop
    struct stat after {};
    ASSERT_EQ(::stat(path("PCBOARD.SYS").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(bytes("PCBOARD.SYS"), sys_);
    EXPECT_EQ(bytes("USERS"), users_);
    EXPECT_FALSE(logged("12-22-26 (12:00) (1) SYSOP Off Abnormally"));
}

TEST_F(Close, ALocalRunWritesTheSysopsChanges) {
    args({"C:\\BELLCOTE.CFG", "C:\\", "LOCAL"});
    EXPECT_EQ(call([] { bc::set_usr_byte(bc::USR_SECURITY, 0); }), 0);
    EXPECT_EQ(static_cast<unsigned char>(user(1)[bc::USR_SECURITY.offset]), 0);
    EXPECT_EQ(user(2), users_.substr(400, 400));
}

TEST_F(Close, AUsersFileThatCannotBeWrittenLeavesPcboardSys) {
    EXPECT_EQ(forced([] { bc::seam_fail(bc::SysCall::Open, EACCES, 1000); }), 99);
    bc::seam_clear();
    EXPECT_EQ(bytes("PCBOARD.SYS"), sys_);
    EXPECT_EQ(bytes("USERS"), users_);
}

// A seek before one of the return's writes fails: that write is not made
// anywhere else, the door ends with the write failure, and what comes
// after it is not written either.
struct SeekFault {
    const char* name;
    int seek;        // the return's seeks, from 1: the users file's three, then PCBOARD.SYS's
    int err;
    const char* fn;  // the file named
    int size;        // the write asked
    bool users_written;
};

class ReturnSeeks : public Close, public ::testing::WithParamInterface<SeekFault> {};

TEST_P(ReturnSeeks, AFailedSeekIsAWriteFailureAndNothingLandsElsewhere) {
    const SeekFault& c = GetParam();
    env("NOCD", "1");
    std::uint64_t seeks = 0;
    int code = call([&] {
        bc::set_usr_text(bc::USR_CITY, "NEW CITY");
        seeks = bc::seam_calls(bc::SysCall::Lseek);
        bc::seam_fail(bc::SysCall::Lseek, 0, c.seek - 1);  // these go through
        bc::seam_fail(bc::SysCall::Lseek, c.err);
    });
    EXPECT_GE(bc::seam_calls(bc::SysCall::Lseek) - seeks, static_cast<std::uint64_t>(c.seek));
    bc::seam_clear();
    EXPECT_EQ(code, 99);
    EXPECT_EQ(fatal_text(), std::string(" Error: WRITE FAILURE, FN=") + c.fn + " AX=65,535 CX=" + std::to_string(c.size));
    std::string users = bytes("USERS");
    ASSERT_EQ(users.size(), 800u) << "no record appended";
    EXPECT_EQ(users.substr(0, 400), users_.substr(0, 400));
    std::string city = text(users.substr(400), bc::USR_CITY);
    EXPECT_EQ(city, c.users_written ? "NEW CITY" + std::string(bc::USR_CITY.width - 8, ' ') : text(users_.substr(400), bc::USR_CITY));
    EXPECT_EQ(bytes("PCBOARD.SYS"), sys_);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ReturnSeeks,
    ::testing::Values(SeekFault{"UsersEnd", 1, EIO, "C:\\USERS", 400, false},
                      SeekFault{"UsersRecord", 2, ENOSPC, "C:\\USERS", 400, false},
                      SeekFault{"UsersWrite", 3, EIO, "C:\\USERS", 400, false},
                      SeekFault{"PcboardSys", 4, EIO, "C:\\PCBOARD.SYS", 144, true}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGHUP (the caller hung up) and SIGTERM from the BBS, while the door
// waits for the caller's reason.
class Signals : public Close, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        bc::host_clear_end_signal();
        Close::TearDown();
    }
};

TEST_P(Signals, EndTheCallAsAForcedLogoffWithTheFilesWritten) {
    env("NOCD", "1");
    set_time(10, 5);
    std::int64_t sent = 0;
    at_ms(3000, [&] {
        sent = elapsed_ms();
        std::raise(GetParam());
    });
    int code = run([] {
        bc::program_startup();
        bc::door_main();
    });
    EXPECT_EQ(code, 0);
    EXPECT_GT(sent, 0);
    EXPECT_LT(elapsed_ms() - sent, 5000);
    EXPECT_TRUE(logged("      Minutes Used: 6"));
    EXPECT_TRUE(logged("12-22-26 (10:05) (1) JOHN DOE Off Abnormally"));
    EXPECT_EQ(bytes("PCBOARD.SYS").substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(text(user(2), bc::USR_LAST_DATE_ON), "261222");
    EXPECT_EQ(text(user(2), bc::USR_LAST_TIME_ON), "10:00");
}

INSTANTIATE_TEST_SUITE_P(FromTheBbs, Signals, ::testing::Values(SIGHUP, SIGTERM));

}  // namespace
