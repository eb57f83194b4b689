// Host services shared by the rooms of the platform: the one time source,
// the idle wait, and the hooks that run on every way out of the process.
// Nothing above src/platform/ includes this header.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bc {

// ---- the time source --------------------------------------------------------
// Local wall-clock time as DOS and the BIOS report it. Real time comes from
// the host clock (libfaketime can move it); a test switches to a virtual
// clock that starts at a given moment and moves only when the program waits.
struct LocalTime {
    int year = 1992, month = 1, day = 1;
    int weekday = 0;  // 0 = Sunday
    int hour = 0, minute = 0, second = 0;
    int millis = 0;
};
LocalTime host_local_time();
// The BIOS timer ticks 18.2 times a second: this many ticks a day.
constexpr std::int64_t TICKS_PER_DAY = 1573040;
constexpr std::int64_t MS_PER_DAY = 86400000;
// DOS reads the clock in hundredths of a second: it moves in 10 ms steps.
constexpr int DOS_CLOCK_STEP_MS = 10;
inline std::int64_t ms_of_day(const LocalTime& t) { return ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millis; }
// Microseconds on a steady clock (virtual time in tests): for intervals.
std::int64_t host_monotonic_us();

// The virtual clock starts at `start` (its weekday is recomputed from the
// date) and moves only through host_advance_clock_us, host_idle (one slice)
// and host_spin (one millisecond). host_monotonic_us follows it.
void host_use_virtual_clock(const LocalTime& start);
void host_use_real_clock();
bool host_virtual_clock();
// Moves the virtual clock on; does nothing on the real clock.
void host_advance_clock_us(std::int64_t us);

// ---- idle -----------------------------------------------------------------------
// host_idle() (platform.h) first runs every before_wait hook (a source
// serves what it has, for example decoded keys), then every flush hook
// (output a source holds back goes out: a changed screen, queued line
// bytes), and then sleeps until the next thing that is due: a registered
// descriptor is readable, a signal came (host_wake), a deadline passes (the
// wait's hint, a deadline a hook asked for, the next second of the clock,
// which the door's waits test), never in fixed slices. On the virtual
// clock it moves the clock on by one slice (or the hint) instead.
using IdleFn = void (*)();
int host_idle_add(int fd, IdleFn on_ready, IdleFn before_wait);  // returns an id
// A hook that sends held-back output; runs before every wait blocks and on
// every pass of a busy wait (host_spin), so that nothing written waits for
// the next key. Removed with host_idle_remove.
int host_idle_add_flush(IdleFn flush);
// For the flush hooks: true when input is already waiting, so that the
// wait to come will not sleep; a screen may then be drawn a little later
// (it is drawn before any wait that sleeps).
bool host_input_waiting();
// A line tells that it sent the caller bytes.
void host_sent_to_caller();
void host_idle_remove(int id);
// Changes what an entry watches (events: POLLIN, POLLOUT); a muted entry
// is watched again once its descriptor or events change.
void host_idle_set_fd(int id, int fd, short events);
// From a before_wait hook: the coming wait ends by this moment of
// host_monotonic_us at the latest (for example the ESC-alone decision);
// a moment already passed makes it return at once.
void host_idle_due_us(std::int64_t at_us);
// Async-signal-safe: ends the current (or the next) wait at once. Signal
// handlers call it so that a signal is served without polling for it.
void host_wake();
// The virtual clock's step for one host_idle without a hint, in
// milliseconds.
constexpr int IDLE_SLICE_MS = 30;

// ---- input signals -----------------------------------------------------------------
// Descriptors set to signal their input (O_ASYNC) raise SIGIO when bytes
// come. Every flag given here is raised then; each reader lowers its own
// once it has looked, so that a key test between two texts costs no
// system call while nothing came.
void host_watch_input_signal(volatile std::sig_atomic_t* flag);
bool host_signal_input(int fd, bool on);

// A note for the door's log of things the sysop should find later (a seat
// of the sysop attached, left or was refused), through the hook the door
// registers (host_set_note_hook in platform.h); dropped without one.
void host_note(std::string_view text);

// ---- ways out ----------------------------------------------------------------------
// Hooks that run once, in reverse order of registration, on every way out:
// host_exit, a fatal signal, or the end of main. The terminal is restored
// and recordings are finished here.
void host_at_exit(IdleFn fn);
void host_run_exit_hooks();
// Runs the exit hooks on SIGTERM, SIGHUP, SIGINT, SIGQUIT and the fatal signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT), then lets the signal end the process.
// SIGTERM and SIGHUP keep their flag once host_catch_end_signals ran.
void host_install_signal_exits();
// Tests: forgets a caught SIGHUP or SIGTERM (the flag is process-wide).
void host_clear_end_signal();

// Hooks around a program run by dos_exec: before runs in order of
// registration (e.g. give the terminal back), after in reverse order.
void host_around_exec(IdleFn before, IdleFn after);
// While they run: true when the program is the sysop's shell, which
// inherits none of the door's standard descriptors.
bool host_exec_on_sysop_terminal();

// ---- start-up ------------------------------------------------------------------
// After the terminal is planned: a console named by BELLCOTE_CONSOLE that
// was not opened is reported (on standard error where that may be written,
// and kept for host_start_warning); the run goes on without it.
void host_check_console(const std::string& device);

// ---- the process ------------------------------------------------------------------
// main() hands its arguments over (argv[0] is the program) and the end of
// main then runs the exit hooks too.
void host_set_args(int argc, char** argv);
// Tests: the arguments (without the program name) and the host path of
// the program file.
void host_set_test_args(const std::vector<std::string>& args,
                        const std::string& program_host_path = {});
// Tests: an environment overlay in the platform record, so that nothing
// leaks into the process environment or into other tests.
void host_env_put(const std::string& name, const std::string& value);
void host_env_remove(const std::string& name);  // unset, even if the process has it
// From now on only the overlay counts; the process environment is hidden.
void host_env_isolate();

}  // namespace bc
