// Implements `notifier.h`.
#include "platform/host/notifier.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>

#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/platform_state.h"

extern char** environ;

namespace bc {

namespace {

PageEventsState& ps() { return pf().page_events; }

// The descriptor that tells the door why an exec failed, in the child.
constexpr int REPORT_FD = 3;

// The door's environment as its programs see it (a test's overlay
// included), then the event's own variables.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    const HostState& h = pf().host;
    std::map<std::string, std::optional<std::string>> vars;
    if (!h.env_isolated)
        for (char** e = environ; e && *e; ++e) {
            std::string entry = *e;
            std::size_t eq = entry.find('=');
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    for (const auto& [name, value] : h.env_overlay) vars[name] = value;
    for (const auto& [name, value] : extra) vars[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : vars)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void become(const char* path, char* const* argv, char* const* envp, int report) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A signal the door ignores (SIGPIPE on a caller's pipe) would stay
    // ignored across the exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    int err = 0;
    if (report != REPORT_FD && ::dup3(report, REPORT_FD, O_CLOEXEC) < 0) err = errno;
    int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (!err && null < 0) err = errno;
    for (int fd = 0; !err && fd < 3; ++fd)
        if (::dup2(null, fd) < 0) err = errno;
    if (!err) {
        if (::close_range(REPORT_FD + 1, ~0U, 0) != 0) {
            rlimit lim {};
            rlim_t top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 ? std::min<rlim_t>(lim.rlim_cur, 1 << 20) : 1024;
            for (rlim_t fd = REPORT_FD + 1; fd < top; ++fd) ::close(static_cast<int>(fd));
        }
        ::execve(path, argv, envp);
        err = errno;
    }
    ssize_t ignored = ::write(REPORT_FD, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

void reap_before_wait() { notifier_reap(); }

void reap_at_exit() { notifier_reap(); }

std::string name_of(const NotifierRun& r) { return "Notifier " + r.program + " (" + r.event + ")"; }

}  // namespace

bool notifier_start(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env, const std::string& event) {
    PageEventsState& s = ps();
    notifier_reap();
    if (s.runs.size() >= NOTIFIER_RUNS_MAX) {
        host_note("Notifier " + program + " (" + event + "): not run, " + std::to_string(s.runs.size()) +
                  " runs of it have not ended");
        return false;
    }
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = environment(env);
    std::vector<char*> argv = pointers(argv_s), envp = pointers(env_s);

    int report[2];
    if (::pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) {
        host_note("Notifier " + program + " (" + event + "): cannot be started: " + std::strerror(errno));
        return false;
    }
    pid_t pid = sys_fork();
    if (pid == 0) become(program.c_str(), argv.data(), envp.data(), report[1]);
    int fork_errno = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        host_note("Notifier " + program + " (" + event + "): cannot be started: " + std::strerror(fork_errno));
        return false;
    }
    NotifierRun run;
    run.pid = pid;
    run.program = program;
    run.event = event;
    run.report.reset(report[0]);
    s.runs.push_back(std::move(run));
    if (s.reap_id == 0) s.reap_id = host_idle_add(-1, nullptr, reap_before_wait);
    if (!s.exit_hook) {
        s.exit_hook = true;
        host_at_exit(reap_at_exit);
    }
    return true;
}

void notifier_reap() {
    PageEventsState& s = ps();
    for (auto it = s.runs.begin(); it != s.runs.end();) {
        int status = 0;
        pid_t w = ::waitpid(it->pid, &status, WNOHANG);
        if (w == 0 || (w < 0 && errno == EINTR)) {
            ++it;
            continue;
        }
        if (w == it->pid) {
            int err = 0;
            bool exec_failed = ::read(it->report.get(), &err, sizeof err) == static_cast<ssize_t>(sizeof err);
            std::string why;
            if (exec_failed)
                why = std::string("cannot be started: ") + std::strerror(err) + " (exit status 127)";
            else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                why = "failed: exit status " + std::to_string(WEXITSTATUS(status));
            else if (WIFSIGNALED(status))
                why = "failed: ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                      std::string(strsignal(WTERMSIG(status))) + ")";
            if (!why.empty()) host_note(name_of(*it) + ": " + why);
        }
        // Reaped, or not ours to reap any more.
        it = s.runs.erase(it);
    }
    if (s.runs.empty() && s.reap_id != 0) {
        host_idle_remove(s.reap_id);
        s.reap_id = 0;
    }
}

std::size_t notifier_runs() { return ps().runs.size(); }

}  // namespace bc
