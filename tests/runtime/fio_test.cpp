// DOS file access: retries, failure lines and pauses, names, handles,
// writes on a full disk, the end of text, existence and locks.
#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_fixture.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/video/video.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"
#include "runtime/textfile.h"

namespace bct {
namespace {

class Fio : public DosFixture {
protected:
    void SetUp() override {
        DosFixture::SetUp();
        mkdir("log");
        assign_text(log_, "LOG\\DEBUG.OUT");
        ASSERT_EQ(bc::tf_rewrite(log_), 0);
        bc::runtime_state().fio.debug_output = &log_;
        bc::runtime_state().fio.fio_name.clear();
        bc::fio_init_retry_count();
        t0_ = bc::host_monotonic_us();
    }
    void TearDown() override {
        bc::runtime_state().fio.debug_output = nullptr;
        if (bc::tf_is_open(log_)) bc::tf_close(log_);
        DosFixture::TearDown();
    }
    static void assign_text(bc::TextFile& f, const char* name) { bc::assign_text(f, name); }

    // The failure lines written so far (closes the debug log).
    std::vector<std::string> lines() {
        bc::runtime_state().fio.debug_output = nullptr;
        bc::tf_close(log_);
        std::string all = read_file("log/DEBUG.OUT");
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < all.size()) {
            std::size_t e = all.find("\r\n", at);
            if (e == std::string::npos) e = all.size();
            out.push_back(all.substr(at, e - at));
            at = e + 2;
        }
        return out;
    }
    std::int64_t elapsed_ms() const { return (bc::host_monotonic_us() - t0_) / 1000; }
    static std::string line(const std::string& err, const std::string& file, const std::string& op) {
        return " DOS error [" + err + "] on file [" + file + "] during [" + op + "]";
    }
    void retry_count(const std::string& v) {
        bc::host_env_put("RETRY_COUNT", v);
        bc::fio_init_retry_count();
    }
    bc::FioState& fio() { return bc::runtime_state().fio; }

    bc::TextFile log_;
    std::int64_t t0_ = 0;
};

// About three seconds per pause on the 55 ms tick.
#define EXPECT_PAUSES(n) \
    do { \
        EXPECT_GE(elapsed_ms(), (n) * 3000 - 60); \
        EXPECT_LE(elapsed_ms(), (n) * 3000 + (n) * 120); \
    } while (0)

TEST_F(Fio, OpenHeldUnderADenyingShareModeIsTriedRetryCountTimes) {
    write_file("USERS", "u");
    ASSERT_GE(open("USERS", 0x12), 5);  // another holder denies everything
    EXPECT_EQ(bc::fio_open("USERS", bc::DosAccess::read_write), -1);
    EXPECT_EQ(fio().fio_last_error, 32);
    EXPECT_PAUSES(5);
    EXPECT_EQ(lines(), std::vector<std::string>(5, line("32", "USERS", "OPEN")));
}

TEST_F(Fio, RetryCountThreeGivesThreeLinesAndNineSeconds) {
    write_file("USERS", "u");
    retry_count("3");
    ASSERT_GE(open("USERS", 0x12), 5);
    EXPECT_EQ(bc::fio_open("USERS", bc::DosAccess::read), -1);
    EXPECT_PAUSES(3);
    EXPECT_EQ(lines().size(), 3u);
}

TEST_F(Fio, OpenOfAMissingFileIsSilentAndImmediate) {
    EXPECT_EQ(bc::fio_open("NOFILE.DAT", bc::DosAccess::read), -1);
    EXPECT_EQ(fio().fio_regs.ax, 2);
    EXPECT_EQ(elapsed_ms(), 0);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Fio, OpenInAMissingFolderWritesOneLineAndStops) {
    EXPECT_EQ(bc::fio_open("NODIR\\FILE.DAT", bc::DosAccess::read), -1);
    EXPECT_EQ(fio().fio_regs.ax, 0xFFFF);
    EXPECT_EQ(fio().fio_last_error, 3);
    EXPECT_PAUSES(1);
    EXPECT_EQ(lines(), std::vector<std::string>{line("DIR NOT FOUND", "NODIR\\FILE.DAT", "OPEN")});
}

TEST_F(Fio, OpenThatSucceedsOnTheThirdAttempt) {
    write_file("PCBOARD.SYS", "x");
    // The read-write open and its read-only fallback, twice.
    bc::seam_fail(bc::SysCall::Open, EACCES, 4);
    std::int16_t h = bc::fio_open("PCBOARD.SYS", bc::DosAccess::read);
    EXPECT_GE(h, 5);
    EXPECT_PAUSES(2);
    EXPECT_EQ(lines(), std::vector<std::string>(2, line("ACCESS DENIED", "PCBOARD.SYS", "OPEN")));
}

TEST_F(Fio, NamesAreCutTrimmedAndEmptyNamesNeverReachDos) {
    write_file("FILE.TXT", "x");
    std::int16_t h = bc::fio_open("FILE.TXT  \t ", bc::DosAccess::read);
    EXPECT_GE(h, 5);
    EXPECT_EQ(fio().fio_name, "FILE.TXT");
    std::string long_name(70, 'N');
    bc::fio_exists(long_name);
    EXPECT_EQ(fio().fio_name, std::string(64, 'N'));

    auto opens = bc::seam_calls(bc::SysCall::Open);
    auto dirs = bc::seam_calls(bc::SysCall::Opendir);
    for (const char* empty : {"", "   ", " \t\r\n"}) {
        SCOPED_TRACE(std::string("[") + empty + "]");
        EXPECT_EQ(bc::fio_open(empty, bc::DosAccess::read), -1);
        EXPECT_EQ(fio().fio_regs.ax, 0x3D40);  // the function code is all there is
        EXPECT_EQ(bc::fio_create(empty), -1);
        bc::fio_delete(empty);
        EXPECT_FALSE(bc::fio_exists(empty));
    }
    EXPECT_EQ(bc::seam_calls(bc::SysCall::Open), opens);
    EXPECT_EQ(bc::seam_calls(bc::SysCall::Opendir), dirs);
    EXPECT_TRUE(fs::exists(path("FILE.TXT")));
    EXPECT_TRUE(lines().empty());
}

TEST_F(Fio, HandleNamesAreKeptForHandlesTwoToTen) {
    // Handle 5 is the debug log's.
    EXPECT_EQ(fio().fio_handle_names[5 - 2], "LOG\\DEBUG.OUT");
    std::vector<std::int16_t> hs;
    for (int i = 0; i < 7; ++i) hs.push_back(bc::fio_create("F" + std::to_string(i)));
    EXPECT_EQ(hs.front(), 6);
    EXPECT_EQ(hs.back(), 12);
    for (int h = 6; h <= 10; ++h) EXPECT_EQ(fio().fio_handle_names[h - 2], "F" + std::to_string(h - 6));
    // Closing forgets nothing.
    bc::fio_close(6);
    EXPECT_EQ(fio().fio_handle_names[6 - 2], "F0");
}

TEST_F(Fio, RetryCountFromTheEnvironment) {
    struct Case {
        const char* value;
        std::int16_t count;
    };
    const Case cases[] = {
        {"", 5},     {"abc", 5},     {"0", 5},      {"1", 1},       {"   3", 3},  {"3 ", 5},
        {"$10", 16}, {"$ff", 255},   {"-2", -2},    {"32767", 32767}, {"32768", 5}, {"70000", 5},
        {"$FFFF", -1}, {"+4", 4},    {"$", 5},      {"12x", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        retry_count(c.value);
        EXPECT_EQ(fio().retry_count, c.count);
    }
    bc::host_env_remove("RETRY_COUNT");
    bc::fio_init_retry_count();
    EXPECT_EQ(fio().retry_count, 5);
}

TEST_F(Fio, NoAttemptsAtAllBelowOne) {
    write_file("F", "data");
    retry_count("-1");
    EXPECT_EQ(bc::fio_open("F", bc::DosAccess::read), -1);
    int h = open("F", 0x40);
    char b[4] = {};
    EXPECT_EQ(bc::fio_read(static_cast<std::int16_t>(h), b, 4), -1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Fio, ReadOfAnInvalidHandleIsReportedOnceWithoutRetry) {
    char b[4] = {};
    bc::fio_prepare_name("SOMEFILE");
    EXPECT_EQ(bc::fio_read(17, b, 4), -1);
    EXPECT_EQ(fio().fio_last_error, 6);
    EXPECT_PAUSES(1);
    EXPECT_EQ(lines(), std::vector<std::string>{line("6", "SOMEFILE", "READ")});
}

TEST_F(Fio, ReadOfALockedRegionIsRetriedAsAccessDenied) {
    write_file("NODES", std::string(200, 'n'));
    retry_count("2");
    int other = open("NODES", 0x42);
    ASSERT_EQ(lock(other, 0, 104), 0);
    std::int16_t h = bc::fio_open("NODES", bc::DosAccess::read_write);
    char b[104] = {};
    EXPECT_EQ(bc::fio_read(h, b, 104), -1);
    EXPECT_PAUSES(2);
    EXPECT_EQ(lines(), std::vector<std::string>(2, line("ACCESS DENIED", "NODES", "READ")));
}

TEST_F(Fio, ReadGivesTheCountAndZeroAtTheEnd) {
    write_file("F", "abcdef");
    std::int16_t h = bc::fio_open("F", bc::DosAccess::read);
    char b[8] = {};
    EXPECT_EQ(bc::fio_read(h, b, 4), 4);
    EXPECT_EQ(bc::fio_read(h, b, 8), 2);
    EXPECT_EQ(bc::fio_read(h, b, 8), 0);
}

TEST_F(Fio, WriteOnAFullDiskIsShortWithoutALine) {
    std::int16_t h = bc::fio_create("DATA");
    std::string data(100, 'd');
    bc::seam_short_write(40);
    bc::seam_fail(bc::SysCall::Write, ENOSPC);
    bc::fio_write(h, data.data(), 100);
    EXPECT_TRUE(fio().fio_short_write);
    EXPECT_EQ(fio().fio_regs.ax, 40);
    EXPECT_EQ(fio().fio_regs.cx, 100);
    bc::fio_write(h, data.data(), 100);
    EXPECT_FALSE(fio().fio_short_write);
    EXPECT_EQ(elapsed_ms(), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(fs::file_size(path("DATA")), 140u);
}

TEST_F(Fio, FailedWriteIsReportedAndAlwaysShort) {
    write_file("RO", "x");
    std::int16_t h = bc::fio_open("RO", bc::DosAccess::read);
    std::string data(0xFFFF, 'x');  // a count that equals AX = -1
    bc::fio_write(h, data.data(), 0xFFFF);
    EXPECT_TRUE(fio().fio_short_write);
    EXPECT_EQ(fio().fio_regs.ax, 0xFFFF);
    EXPECT_EQ(fio().fio_regs.cx, 0xFFFF);
    EXPECT_EQ(lines(), std::vector<std::string>{line("ACCESS DENIED", "RO", "WRITE")});
}

TEST_F(Fio, SeeksByOffsetAndByRecord) {
    write_file("F", std::string(100, 'x'));
    std::int16_t h = bc::fio_open("F", bc::DosAccess::read_write);
    bc::fio_lseek(h, -10, bc::SEEK_FROM_END);
    EXPECT_EQ(bc::fio_tell(), 90);
    bc::fio_rseek(h, 300, 300, bc::SEEK_FROM_START);  // 90000: beyond 16 bits
    EXPECT_EQ(bc::fio_tell(), 90000);
    bc::fio_rseek(h, 0xFFFF, 0xFFFF, bc::SEEK_FROM_START);  // unsigned product
    EXPECT_EQ(static_cast<std::uint32_t>(bc::fio_tell()), 0xFFFE0001u);
    bc::fio_prepare_name("F");
    bc::fio_lseek(h, 0, 7);
    EXPECT_EQ(lines(), std::vector<std::string>{line("1", "F", "LSEEK")});
}

TEST_F(Fio, SeekEofStopsOnTheFirstCtrlZOfTheLastBlock) {
    struct Case {
        const char* what;
        std::string content;
        std::int32_t pos;
    };
    std::string plain(300, 'a');
    std::string late = plain;
    late[290] = 0x1A;
    std::string early = plain;
    early[100] = 0x1A;
    std::string at_block = std::string(257, 'b');
    at_block[256] = 0x1A;
    std::string two = plain;
    two[260] = 0x1A;
    two[280] = 0x1A;
    std::string full_block(128, 'c');
    full_block[127] = 0x1A;
    const Case cases[] = {
        {"mark at 290", late, 290},   {"no mark", plain, 300},
        {"mark only before the last block", early, 300},
        {"mark first in the last block", at_block, 256},
        {"two marks", two, 260},      {"one block ending in a mark", full_block, 127},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("T", c.content);
        std::int16_t h = bc::fio_open("T", bc::DosAccess::read_write);
        bc::fio_seek_eof(h);
        bc::fio_lseek(h, 0, bc::SEEK_FROM_CURRENT);
        EXPECT_EQ(bc::fio_tell(), c.pos);
        bc::fio_close(h);
    }
}

TEST_F(Fio, ExistsFindsAnyEntryAndLeavesTheCallersSearchAlone) {
    write_file("Files/A.ZIP", "1");
    write_file("Files/B.ZIP", "2");
    unsigned char dta[128] = {};
    bc::Regs r;
    r.ax = 0x1A00;
    bc::set_ds_dx(r, dta);
    bc::msdos(r);
    r = bc::Regs{};
    r.ax = 0x4E00;
    std::string pat = "FILES\\*.ZIP";
    bc::set_ds_dx(r, pat.c_str());
    bc::msdos(r);
    ASSERT_STREQ(reinterpret_cast<char*>(dta + 30), "A.ZIP");

    EXPECT_TRUE(bc::fio_exists("FILES\\A.ZIP"));
    EXPECT_TRUE(bc::fio_exists("files\\*.zip"));
    EXPECT_TRUE(bc::fio_exists("FILES"));  // a folder counts
    EXPECT_FALSE(bc::fio_exists("FILES\\C.ZIP"));
    EXPECT_FALSE(bc::fio_exists("NODIR\\A.ZIP"));

    r = bc::Regs{};
    r.ax = 0x4F00;
    bc::msdos(r);
    EXPECT_FALSE(r.carry());
    EXPECT_STREQ(reinterpret_cast<char*>(dta + 30), "B.ZIP");
    EXPECT_TRUE(lines().empty());
}

TEST_F(Fio, DeleteIsSilent) {
    write_file("OLD", "x");
    bc::fio_delete("OLD");
    EXPECT_FALSE(fs::exists(path("OLD")));
    bc::fio_delete("OLD");
    bc::fio_delete("NODIR\\OLD");
    EXPECT_TRUE(lines().empty());
}

TEST_F(Fio, CreateFailureIsReportedAndGivesMinusOne) {
    EXPECT_EQ(bc::fio_create("NODIR\\NEW"), -1);
    EXPECT_EQ(fio().fio_regs.ax, 0xFFFF);
    EXPECT_PAUSES(1);
    EXPECT_EQ(lines(), std::vector<std::string>{line("DIR NOT FOUND", "NODIR\\NEW", "CREAT")});
}

TEST_F(Fio, LockOutcomes) {
    write_file("NODES", std::string(64, 'n'));
    std::int16_t h = bc::fio_open("NODES", bc::DosAccess::read_write);
    int other = open("NODES", 0x42);
    EXPECT_TRUE(bc::fio_lock(h, 6, 1));
    EXPECT_EQ(lock(other, 6, 1), -33);
    bc::fio_unlock(h, 6, 1);
    EXPECT_EQ(lock(other, 6, 1), 0);
    // Held by another handle: refused without a line.
    EXPECT_FALSE(bc::fio_lock(h, 6, 1));
    // Unlocking what this handle never locked: silent.
    bc::fio_unlock(h, 30, 2);
    // No locking on the host: taken as locked.
    bc::seam_fail(bc::SysCall::Fcntl, ENOLCK);
    EXPECT_TRUE(bc::fio_lock(h, 40, 1));
    EXPECT_EQ(elapsed_ms(), 0);
    // Any other error is reported.
    bc::fio_prepare_name("NODES");
    EXPECT_FALSE(bc::fio_lock(17, 0, 1));
    bc::fio_unlock(17, 0, 1);
    EXPECT_PAUSES(2);
    EXPECT_EQ(lines(), (std::vector<std::string>{line("6", "NODES", "LOCK"), line("6", "NODES", "UNLCK")}));
}

TEST_F(Fio, LockOffsetAndLengthTravelInTheirRegisters) {
    write_file("BIG", "x");
    std::int16_t h = bc::fio_open("BIG", bc::DosAccess::read_write);
    EXPECT_TRUE(bc::fio_lock(h, 0x12345, 0x100));
    EXPECT_EQ(fio().fio_regs.cx, 0x0001);
    EXPECT_EQ(fio().fio_regs.dx, 0x2345);
    EXPECT_EQ(fio().fio_regs.si, 0);
    EXPECT_EQ(fio().fio_regs.di, 0x100);
    int other = open("BIG", 0x42);
    EXPECT_EQ(lock(other, 0x12345 + 0xFF, 1), -33);
    EXPECT_EQ(lock(other, 0x12345 + 0x100, 1), 0);
}

TEST_F(Fio, ReportWritesNothingWhenTheCallSucceeded) {
    fio().fio_regs = bc::Regs{};
    fio().fio_regs.ax = 1234;
    bc::fio_report(bc::FIO_READ);
    EXPECT_EQ(fio().fio_last_error, 1234);
    EXPECT_EQ(fio().fio_regs.ax, 1234);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Fio, AnErrorCodeWithoutATextIsShownAsANumber) {
    fio().fio_regs = bc::Regs{};
    fio().fio_regs.ax = 65535 - 1;
    fio().fio_regs.set_carry(true);
    bc::fio_prepare_name("X");
    bc::fio_report(bc::FIO_TIMES);
    EXPECT_EQ(lines(), std::vector<std::string>{line("65534", "X", "TIMES")});
}

// What the sysop's terminal is sent while the pauses run: at each send,
// how many failure lines the screen shows, and when.
struct Sent {
    int lines;
    std::int64_t at_ms;
};
std::vector<Sent>* g_sent = nullptr;
void record_send() {
    int n = 0;
    for (int row = 0; row < bc::video_rows(); ++row) n += bc::video_row_text(row).find("DOS error") != std::string::npos;
    if (g_sent->empty() || g_sent->back().lines != n) g_sent->push_back(Sent{n, bc::host_monotonic_us() / 1000});
}

TEST_F(Fio, EachFailureLineOnTheScreenIsSentBeforeItsPause) {
    fio().debug_output = nullptr;  // the lines go to the local screen
    write_file("USERS", "u");
    ASSERT_GE(open("USERS", 0x12), 5);
    std::vector<Sent> sent;
    g_sent = &sent;
    int id = bc::host_idle_add_flush(record_send);
    std::int64_t start_ms = bc::host_monotonic_us() / 1000;
    EXPECT_EQ(bc::fio_open("USERS", bc::DosAccess::read_write), -1);
    bc::host_idle_remove(id);
    g_sent = nullptr;
    // Line k is sent at the start of pause k, not all five after the last.
    ASSERT_EQ(sent.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(sent[k].lines, k + 1);
        EXPECT_GE(sent[k].at_ms - start_ms, k * 3000);
        EXPECT_LE(sent[k].at_ms - start_ms, k * 3055 + 50);
    }
}

TEST_F(Fio, APauseStartedJustBeforeMidnightEndsAtMidnight) {
    bc::LocalTime t;
    t.hour = 23;
    t.minute = 59;
    t.second = 58;
    t.millis = 500;
    bc::host_use_virtual_clock(t);
    t0_ = bc::host_monotonic_us();
    bc::fio_open("NODIR\\F", bc::DosAccess::read);
    EXPECT_GE(elapsed_ms(), 1400);
    EXPECT_LE(elapsed_ms(), 1560);
    bc::LocalTime now = bc::host_local_time();
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.second, 0);
}

TEST_F(Fio, WritingALineToTheDebugLogLeavesTheFailedCallsStateAlone) {
    // Every second line fills the log's buffer and writes it out from
    // inside the report; the open must still see its own error (3) and stop.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bc::fio_open("NODIR\\F", bc::DosAccess::read), -1);
        EXPECT_EQ(fio().fio_last_error, 3);
        EXPECT_EQ(fio().fio_regs.ax, 0xFFFF);
    }
    EXPECT_PAUSES(6);
    EXPECT_EQ(lines(), std::vector<std::string>(6, line("DIR NOT FOUND", "NODIR\\F", "OPEN")));
}

TEST_F(Fio, ALineThatCannotBeWrittenReportsNothingFurther) {
    // The debug log's handle goes away underneath it: its flush fails.
    fio().debug_output = &log_;
    bc::fio_close(log_.handle);
    for (int i = 0; i < 4; ++i) bc::fio_open("NODIR\\F", bc::DosAccess::read);
    // Four reported opens, and one more pause for the failed flush.
    EXPECT_PAUSES(5);
    log_.mode = bc::TF_CLOSED;
}

TEST_F(Fio, OperationNamesAreTheFixedTable) {
    const char* names[] = {"OPEN", "CREAT", "CLOSE", "TIMES", "READ", "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK"};
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(bc::fio_op_name(static_cast<bc::FioOp>(i)), names[i]);
}

}  // namespace
}  // namespace bct
