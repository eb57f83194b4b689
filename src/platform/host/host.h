// Host services shared by the rooms of the platform: the one time source,
// the idle wait, and the hooks that run on every way out of the process.
// Nothing above src/platform/ includes this header.
#pragma once

#include <cstdint>
#include <string>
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
// host_idle() (platform.h) waits until one of the registered descriptors
// is readable or the slice has passed. A room registers its input sources
// here; on_ready runs when its descriptor is readable, before_wait before
// every wait (for example to push a changed screen to the terminal).
using IdleFn = void (*)();
int host_idle_add(int fd, IdleFn on_ready, IdleFn before_wait);  // returns an id
void host_idle_remove(int id);
// The longest wait of one host_idle, in milliseconds. Every wakeup costs
// the host a context switch: an idle door wakes about 30 times a second.
constexpr int IDLE_SLICE_MS = 30;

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
