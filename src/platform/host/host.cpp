// The process: arguments, environment, the ways out and the exec hooks.
#include "platform/host/host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

HostState& hs() { return pf().host; }

// Process-wide: the end of main runs the exit hooks once.
bool g_atexit_installed = false;
void run_hooks_at_exit() { host_run_exit_hooks(); }

void fatal_signal(int sig) {
    // As on the PC: a division by zero raises the divide-error interrupt
    // (00h), Ctrl-C the break interrupt (23h). A program that installed a
    // handler there decides what happens; the break handler may simply
    // return and the program goes on.
    if (sig == SIGFPE) {
        if (InterruptHandler h = get_vector(0x00)) h();
    } else if (sig == SIGINT) {
        if (InterruptHandler h = get_vector(0x23)) {
            h();
            return;
        }
    }
    host_run_exit_hooks();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Process-wide, as signals are: SIGHUP and SIGTERM end the call through
// the door's own way out once it asked for them.
volatile std::sig_atomic_t g_end_signal = 0;
bool g_catch_end = false;

void end_signal(int sig) {
    g_end_signal = sig;
    host_wake();  // a door asleep in a wait winds down now
}

void install_end_handlers() {
    struct sigaction sa {};
    sa.sa_handler = end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

std::string self_exe(const char* argv0) {
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    if (argv0 && ::realpath(argv0, buf)) return buf;
    return argv0 ? argv0 : "";
}

}  // namespace

// ---- arguments and environment -----------------------------------------------

void host_set_args(int argc, char** argv) {
    HostState& h = hs();
    h.real_run = true;
    h.args.clear();
    for (int i = 1; i < argc; ++i) h.args.emplace_back(argv[i]);
    h.program_host_path = self_exe(argc > 0 ? argv[0] : nullptr);
    if (!g_atexit_installed) {
        g_atexit_installed = true;
        std::atexit(run_hooks_at_exit);
    }
}

void host_set_test_args(const std::vector<std::string>& args, const std::string& program_host_path) {
    hs().args = args;
    hs().program_host_path = program_host_path;
}

const std::vector<std::string>& dos_args() { return hs().args; }

std::string dos_program_path() {
    const std::string& p = hs().program_host_path;
    if (p.empty()) return {};
    return dos_host_to_dos(p);
}

void host_env_put(const std::string& name, const std::string& value) {
    hs().env_overlay[name] = value;
    ++hs().env_changes;
}
void host_env_remove(const std::string& name) {
    hs().env_overlay[name] = std::nullopt;
    ++hs().env_changes;
}
void host_env_isolate() {
    hs().env_isolated = true;
    ++hs().env_changes;
}
std::uint32_t dos_env_changes() { return hs().env_changes; }

bool dos_env_set(const std::string& name) {
    HostState& h = hs();
    auto it = h.env_overlay.find(name);
    if (it != h.env_overlay.end()) return it->second.has_value();
    if (h.env_isolated) return false;
    return std::getenv(name.c_str()) != nullptr;
}

std::string dos_env(const std::string& name) {
    HostState& h = hs();
    auto it = h.env_overlay.find(name);
    if (it != h.env_overlay.end()) return it->second.value_or(std::string());
    if (h.env_isolated) return {};
    // The process's own environment does not change under the door: a
    // variable asked for again (NOCD at every line end) is not looked up
    // again.
    auto kept = h.env_seen.find(name);
    if (kept != h.env_seen.end()) return kept->second;
    const char* v = std::getenv(name.c_str());
    return h.env_seen.emplace(name, v ? v : "").first->second;
}

// ---- ways out -------------------------------------------------------------------

void set_exit_hook(ExitHook hook) { hs().exit_hook = hook; }

void host_print(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void host_exit(int code) {
    if (ExitHook hook = hs().exit_hook) hook(code);
    host_run_exit_hooks();
    std::exit(code);
}

void host_at_exit(IdleFn fn) {
    if (fn) hs().exit_fns.push_back(fn);
}

void host_run_exit_hooks() {
    // Each hook is taken off before it runs: it runs once, even when it
    // ends the process itself or a later way out comes along.
    auto& fns = hs().exit_fns;
    while (!fns.empty()) {
        IdleFn fn = fns.back();
        fns.pop_back();
        fn();
    }
}

void host_install_signal_exits() {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        if (g_catch_end && (sig == SIGTERM || sig == SIGHUP)) continue;
        std::signal(sig, fatal_signal);
    }
    if (g_catch_end) install_end_handlers();
}

void host_catch_end_signals() {
    g_catch_end = true;
    install_end_handlers();
}

int host_end_signal() { return g_end_signal; }

void host_clear_end_signal() { g_end_signal = 0; }

// ---- input signals and notes -------------------------------------------------------

namespace {

// Process-wide, as signals are.
constexpr int MAX_INPUT_FLAGS = 4;
volatile std::sig_atomic_t* g_input_flags[MAX_INPUT_FLAGS] = {};

void input_arrived(int) {
    for (volatile std::sig_atomic_t* f : g_input_flags)
        if (f) *f = 1;
}

}  // namespace

void host_watch_input_signal(volatile std::sig_atomic_t* flag) {
    for (volatile std::sig_atomic_t*& f : g_input_flags) {
        if (f == flag) return;
        if (!f) {
            f = flag;
            break;
        }
    }
    struct sigaction sa {};
    sa.sa_handler = input_arrived;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGIO, &sa, nullptr);
}

bool host_signal_input(int fd, bool on) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0) return false;
    if (!on) return ::fcntl(fd, F_SETFL, fl & ~O_ASYNC) == 0;
    return ::fcntl(fd, F_SETOWN, ::getpid()) == 0 && ::fcntl(fd, F_SETFL, fl | O_ASYNC) == 0;
}

void host_set_note_hook(HostNoteFn fn) { hs().note = fn; }

void host_note(std::string_view text) {
    if (hs().note) hs().note(text);
}

bool host_exec_on_sysop_terminal() { return hs().exec_on_sysop_terminal; }

void host_around_exec(IdleFn before, IdleFn after) {
    if (before) hs().exec_before.push_back(before);
    if (after) hs().exec_after.push_back(after);
}

}  // namespace bc
