// Host services: exit hooks, the environment overlay, the idle wait, the
// seam and the virtual clock.
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/devices/devices.h"
#include "platform/dos_fixture.h"
#include "platform/host/seam.h"
#include "platform/host/sound.h"
#include "support/bounded.h"

namespace bct {
namespace {

using HostServices = DosFixture;

std::string g_trace;
void hook_a() { g_trace += "a"; }
void hook_b() { g_trace += "b"; }
void hook_c() { g_trace += "c"; }

TEST_F(HostServices, ExitHooksRunOnceEachInReverseOrder) {
    g_trace.clear();
    bc::host_at_exit(hook_a);
    bc::host_at_exit(hook_b);
    bc::host_at_exit(hook_c);
    bc::host_run_exit_hooks();
    bc::host_run_exit_hooks();
    EXPECT_EQ(g_trace, "cba");
}

struct Exited {
    int code;
};
void throwing_hook(int code) { throw Exited{code}; }

TEST_F(HostServices, HostExitHandsTheCodeToTheTestHook) {
    bc::set_exit_hook(throwing_hook);
    try {
        bc::host_exit(99);
    } catch (const Exited& e) {
        EXPECT_EQ(e.code, 99);
        return;
    }
    FAIL();
}

int g_pipe = -1;
void tell_pipe() { (void)!::write(g_pipe, "h", 1); }

TEST_F(HostServices, WithoutATestHookTheProcessEndsWithTheCodeAfterTheExitHooks) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        g_pipe = p[1];
        bc::set_exit_hook(nullptr);
        bc::host_at_exit(tell_pipe);
        bc::host_exit(42);
    }
    ::close(p[1]);
    char c = 0;
    EXPECT_EQ(bct::read_within(p[0], &c, 1), 1);
    EXPECT_EQ(c, 'h');
    ::close(p[0]);
    int st = bct::wait_child(pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 42);
}

TEST_F(HostServices, EnvironmentOverlayStaysInThePlatform) {
    bc::host_env_put("RETRY_COUNT", "3");
    EXPECT_EQ(bc::dos_env("RETRY_COUNT"), "3");
    EXPECT_TRUE(bc::dos_env_set("RETRY_COUNT"));
    bc::host_env_put("EMPTY", "");
    EXPECT_TRUE(bc::dos_env_set("EMPTY"));
    EXPECT_EQ(bc::dos_env("EMPTY"), "");
    bc::host_env_remove("RETRY_COUNT");
    EXPECT_FALSE(bc::dos_env_set("RETRY_COUNT"));
    // Isolated: the process environment is hidden.
    EXPECT_FALSE(bc::dos_env_set("PATH"));

    // A fresh platform sees the process environment and none of the above.
    auto fresh = std::make_unique<bc::Platform>();
    bc::Platform* mine = &bc::pf();
    bc::platform_install(fresh.get());
    EXPECT_TRUE(bc::dos_env_set("PATH"));
    EXPECT_FALSE(bc::dos_env_set("EMPTY"));
    bc::host_env_remove("PATH");
    EXPECT_FALSE(bc::dos_env_set("PATH"));
    bc::platform_install(mine);
}

// ---- the idle wait --------------------------------------------------------------

std::vector<std::string> g_events;
int g_fd = -1;
int g_self_id = 0;
void on_ready() {
    char buf[16];
    ssize_t n = ::read(g_fd, buf, sizeof buf);
    g_events.push_back(n > 0 ? "ready:" + std::string(buf, static_cast<std::size_t>(n)) : "ready:eof");
}
void before_wait() { g_events.push_back("before"); }
void remove_self() {
    g_events.push_back("remove");
    bc::host_idle_remove(g_self_id);
}

TEST_F(HostServices, IdleOnTheVirtualClockServesReadyInputAndMovesOneSlice) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    g_fd = p[0];
    g_events.clear();
    int id = bc::host_idle_add(p[0], on_ready, before_wait);
    std::int64_t t0 = bc::host_monotonic_us();
    bc::host_idle();
    EXPECT_EQ(g_events, std::vector<std::string>{"before"});
    EXPECT_EQ(bc::host_monotonic_us() - t0, bc::IDLE_SLICE_MS * 1000);

    ASSERT_EQ(::write(p[1], "key", 3), 3);
    g_events.clear();
    bc::host_idle();
    EXPECT_EQ(g_events, (std::vector<std::string>{"before", "ready:key"}));

    bc::host_idle_remove(id);
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    g_events.clear();
    bc::host_idle();
    EXPECT_TRUE(g_events.empty());
    ::close(p[0]);
    ::close(p[1]);
}

TEST_F(HostServices, AHungUpDescriptorIsReportedOnceThenNoLongerWatched) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    g_fd = p[0];
    g_events.clear();
    bc::host_idle_add(p[0], on_ready, nullptr);
    ::close(p[1]);
    bc::host_idle();
    bc::host_idle();
    EXPECT_EQ(g_events, std::vector<std::string>{"ready:eof"});
    ::close(p[0]);
}

void add_another() {
    g_events.push_back("add");
    bc::host_idle_remove(g_self_id);
    bc::host_idle_add(-1, nullptr, before_wait);
}

// A hook added while the hooks run waits for the next wait.
TEST_F(HostServices, AHookAddedWhileTheWaitRunsRunsFromTheNextWait) {
    g_events.clear();
    g_self_id = bc::host_idle_add(-1, nullptr, add_another);
    bc::host_idle();
    bc::host_idle();
    EXPECT_EQ(g_events, (std::vector<std::string>{"add", "before"}));
}

TEST_F(HostServices, HooksMayRemoveThemselvesWhileTheWaitRuns) {
    g_events.clear();
    g_self_id = bc::host_idle_add(-1, nullptr, remove_self);
    bc::host_idle_add(-1, nullptr, before_wait);
    bc::host_idle();
    bc::host_idle();
    EXPECT_EQ(g_events, (std::vector<std::string>{"remove", "before", "before"}));
}

void on_readable() { g_events.push_back("readable"); }
void on_writable() { g_events.push_back("writable"); }

// Two sources on one descriptor, one for input and one for room to write:
// each hears only of what it asked for.
TEST_F(HostServices, SourcesSharingADescriptorEachHearOnlyOfTheirOwnEvents) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    int in = bc::host_idle_add(p[0], on_readable, nullptr);
    int out = bc::host_idle_add(-1, on_writable, nullptr);
    int again = bc::host_idle_add(p[0], on_readable, nullptr);
    // The write end is always writable; the read end only with bytes in it.
    bc::host_idle_set_fd(in, p[1], POLLIN);
    bc::host_idle_set_fd(out, p[1], POLLOUT);
    bc::host_idle_set_fd(again, p[1], POLLIN);
    g_events.clear();
    bc::host_idle();
    EXPECT_EQ(g_events, std::vector<std::string>{"writable"});

    // Both input sources on the read end hear of its bytes, in their order.
    bc::host_idle_set_fd(in, p[0], POLLIN);
    bc::host_idle_set_fd(out, p[0], POLLOUT);
    bc::host_idle_set_fd(again, p[0], POLLIN);
    ASSERT_EQ(::write(p[1], "k", 1), 1);
    g_events.clear();
    bc::host_idle();
    EXPECT_EQ(g_events, (std::vector<std::string>{"readable", "readable"}));
    ::close(p[0]);
    ::close(p[1]);
}

void screen_flush() { g_events.push_back(bc::host_input_waiting() ? "screen:later" : "screen:now"); }
void wait_ends_at_once() { bc::host_idle_due_us(0); }

// Once bytes went to the caller, what the caller answered at once is served
// before the screens are drawn whole; a wait that may sleep draws them whole.
TEST_F(HostServices, AfterOutputToTheCallerItsAnswerIsServedBeforeTheScreenIsDrawnWhole) {
    use_real_clock();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    g_fd = p[0];
    bc::host_idle_add(p[0], on_ready, wait_ends_at_once);
    bc::host_idle_add_flush(screen_flush);
    // The look that finds the answer is the wait's only poll.
    struct Case {
        const char* typed;
        bool sent;
        std::vector<std::string> events;
        std::uint64_t polls;
    } cases[] = {
        {"key", true, {"screen:later", "ready:key"}, 1},
        {"", true, {"screen:now"}, 2},
        {"k", false, {"screen:now", "ready:k"}, 1},
    };
    for (const Case& c : cases) {
        g_events.clear();
        std::size_t n = std::strlen(c.typed);
        if (n > 0) {
            ASSERT_EQ(::write(p[1], c.typed, n), static_cast<ssize_t>(n));
        }
        if (c.sent) bc::host_sent_to_caller();
        std::uint64_t polls = bc::seam_calls(bc::SysCall::Poll);
        bc::host_idle();
        EXPECT_EQ(g_events, c.events) << "typed \"" << c.typed << "\", sent " << c.sent;
        EXPECT_EQ(bc::seam_calls(bc::SysCall::Poll) - polls, c.polls) << "typed \"" << c.typed << "\", sent " << c.sent;
        EXPECT_FALSE(bc::host_input_waiting());
    }
    ::close(p[0]);
    ::close(p[1]);
}

// ---- the seam ---------------------------------------------------------------------

TEST_F(HostServices, InjectedFailuresComeInOrderAndOnlyForTheirKind) {
    write_file("f", "abc");
    bc::seam_fail(bc::SysCall::Open, EACCES);
    bc::seam_fail(bc::SysCall::Open, ENOENT);
    EXPECT_EQ(bc::sys_open(path("f").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    struct stat st {};
    EXPECT_EQ(bc::sys_stat(path("f").c_str(), &st), 0);  // another kind: untouched
    EXPECT_EQ(bc::sys_open(path("f").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    int fd = bc::sys_open(path("f").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    bc::seam_fail(bc::SysCall::Read, EIO, 3);
    bc::seam_clear();
    char b[3];
    EXPECT_EQ(bc::sys_read(fd, b, 3), 3);
    // An injected close failure is reported but the descriptor is gone.
    bc::seam_fail(bc::SysCall::Close, EIO);
    EXPECT_EQ(bc::sys_close(fd), -1);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// The printer, the WAV recording and the DOS files are held by the platform
// record: a record that goes away leaves none of them open.
TEST_F(HostServices, ARecordThatGoesAwayClosesItsFiles) {
    auto open_fds = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    write_file("f.txt", "x");
    bc::Platform* mine = &bc::pf();
    auto before = open_fds();
    auto other = std::make_unique<bc::Platform>();
    bc::platform_install(other.get());
    other->dos.cwd = dir_.string();
    other->host.env_overlay["BELLCOTE_PRINTER"] = path("lpt1").string();
    ASSERT_EQ(bc::printer_status(0), bc::PRINTER_READY);
    ASSERT_TRUE(bc::sound_record_wav(path("ring.wav").string()));
    ASSERT_GE(open("F.TXT", 0x42), 5);
    EXPECT_EQ(open_fds(), before + 3);
    bc::platform_install(mine);
    other.reset();
    EXPECT_EQ(open_fds(), before);
}

// ---- the virtual clock ----------------------------------------------------------------

TEST_F(HostServices, VirtualClockRollsOverMidnightAndMonthEnds) {
    bc::LocalTime t;
    t.year = 1999;
    t.month = 12;
    t.day = 31;
    t.weekday = 0;  // recomputed
    t.hour = 23;
    t.minute = 59;
    t.second = 59;
    t.millis = 990;
    bc::host_use_virtual_clock(t);
    EXPECT_EQ(bc::host_local_time().weekday, 5);  // a Friday
    std::int64_t m0 = bc::host_monotonic_us();
    bc::host_advance_clock_us(20000);
    bc::LocalTime n = bc::host_local_time();
    EXPECT_EQ(n.year, 2000);
    EXPECT_EQ(n.month, 1);
    EXPECT_EQ(n.day, 1);
    EXPECT_EQ(n.weekday, 6);
    EXPECT_EQ(n.hour, 0);
    EXPECT_EQ(n.second, 0);
    EXPECT_EQ(n.millis, 10);
    bc::host_spin();
    EXPECT_EQ(bc::host_monotonic_us() - m0, 21000);
    bc::host_advance_clock_us(-5000);  // the clock never goes back
    EXPECT_EQ(bc::host_monotonic_us() - m0, 21000);

    t.year = 2024;
    t.month = 2;
    t.day = 28;
    t.hour = 23;
    t.minute = 0;
    t.second = 0;
    t.millis = 0;
    bc::host_use_virtual_clock(t);
    bc::host_advance_clock_us(3600LL * 1000000);
    EXPECT_EQ(bc::host_local_time().day, 29);  // a leap year
}

TEST_F(HostServices, RealClockIsTheHostsLocalTime) {
    bc::host_use_real_clock();
    EXPECT_FALSE(bc::host_virtual_clock());
    time_t now = ::time(nullptr);
    bc::LocalTime t = bc::host_local_time();
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    time_t back = mktime(&tm);
    EXPECT_LE(std::llabs(static_cast<long long>(back - now)), 2);
    EXPECT_EQ(t.weekday, tm.tm_wday);
    std::int64_t a = bc::host_monotonic_us();
    bc::host_advance_clock_us(1000000000);  // no effect on the real clock
    EXPECT_LT(bc::host_monotonic_us() - a, 1000000000);
}

}  // namespace
}  // namespace bct
