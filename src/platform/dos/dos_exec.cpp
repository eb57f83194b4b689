// Running a program (function 4Bh) and its return code (4Dh).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

// How often the wait for a child looks whether it has ended.
constexpr int CHILD_POLL_MS = 20;

void fail(Regs& r, std::uint16_t code) {
    r.ax = code;
    r.set_carry(true);
}

// Where a child's standard input, output and error go: inherited from the
// door, or the sysop's terminal (in session of its own when that terminal
// is not the door's controlling one).
struct ChildTerminal {
    int in = -1, out = -1;
    bool own_session = false;
};

int run_program(const std::string& program, const std::vector<std::string>& args, const ChildTerminal* term) {
    if (program.empty()) return -1;
    DosResolved p = dos_resolve(program);
    bool dos_file = !p.error && p.exists && !p.is_dir;
    std::string path = dos_file ? p.host : program;
    std::string cwd = dos_current_host_dir();

    std::vector<std::string> argv_s;
    argv_s.push_back(path);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child reports a failed exec through a pipe that closes on exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;

    HostState& h = pf().host;
    for (IdleFn fn : h.exec_before) fn();
    pid_t pid = sys_fork();
    if (pid == 0) {
        int err = 0;
        if (term) {
            if (term->own_session) {
                ::setsid();
                ::ioctl(term->out, TIOCSCTTY, 0);  // when it is nobody's; else the shell has none
            }
            if (::dup2(term->in, 0) < 0 || ::dup2(term->out, 1) < 0 || ::dup2(term->out, 2) < 0) err = errno;
        }
        if (!err && ::chdir(cwd.c_str()) != 0) err = errno;
        if (!err) {
            if (dos_file || path.find('/') != std::string::npos) ::execv(path.c_str(), argv.data());
            else ::execvp(path.c_str(), argv.data());
            err = errno;
        }
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int result = -1;
    if (pid > 0) {
        int err = 0;
        ssize_t n;
        do {
            n = ::read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        // The machine goes on meanwhile: the caller's line is served and
        // what the caller types collects for the door. On the virtual clock
        // the child still runs in real time: the wait blocks, or the clock
        // would race ahead of the child by a slice per look.
        bool blocking = host_virtual_clock();
        int status = 0;
        pid_t w;
        for (;;) {
            w = ::waitpid(pid, &status, blocking ? 0 : WNOHANG);
            if (w != 0 && !(w < 0 && errno == EINTR)) break;
            if (w == 0) {
                host_idle_hint_ms(CHILD_POLL_MS);
                host_idle();
            }
        }
        if (n <= 0 && w == pid) {
            if (WIFEXITED(status)) result = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
        }
    }
    ::close(report[0]);
    for (auto it = h.exec_after.rbegin(); it != h.exec_after.rend(); ++it) (*it)();
    if (result >= 0) pf().dos.last_exit_code = static_cast<std::uint8_t>(result & 0xFF);
    return result;
}

// Whether a terminal is the door's controlling one (the same device as
// /dev/tty).
bool controlling(int fd) {
    int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    struct stat a {}, b {};
    bool same = ::fstat(tty, &a) == 0 && ::fstat(fd, &b) == 0 && a.st_rdev == b.st_rdev;
    ::close(tty);
    return same;
}

}  // namespace

int dos_exec(const std::string& program, const std::vector<std::string>& args) {
    return run_program(program, args, nullptr);
}

int dos_exec_sysop_shell(const std::string& program) {
    ChildTerminal t;
    if (!terminal_fds(t.in, t.out)) return host_sysop_terminal() ? dos_exec(program, {}) : SHELL_NO_TERMINAL;
    t.own_session = !controlling(t.out);
    pf().host.exec_on_sysop_terminal = true;
    int rc = run_program(program, {}, &t);
    pf().host.exec_on_sysop_terminal = false;
    return rc;
}

std::string dos_host_file(const std::string& dos_path) {
    if (dos_path.empty()) return {};
    DosResolved p = dos_resolve(dos_path);
    if (p.error || p.wild || !p.exists || p.is_dir) return {};
    return p.host;
}

void dos_exec_service(Regs& r) {
    if (r.ah() == 0x4D) {
        r.ax = pf().dos.last_exit_code;  // AH 0: ended normally
        return;
    }
    if (r.al() != 0) return fail(r, DOSERR_INVALID_FUNCTION);
    const char* name = static_cast<const char*>(far_resolve(FarPtr{r.ds, r.dx}));
    const auto* block = static_cast<const unsigned char*>(far_resolve(FarPtr{r.es, r.bx}));
    if (!name) return fail(r, DOSERR_FILE_NOT_FOUND);
    std::vector<std::string> args;
    if (block) {
        // The parameter block: environment segment, then the command tail
        // as offset and segment; the tail is a length byte and the text.
        FarPtr tail{static_cast<std::uint16_t>(block[4] | (block[5] << 8)),
                    static_cast<std::uint16_t>(block[2] | (block[3] << 8))};
        if (const auto* t = static_cast<const unsigned char*>(far_resolve(tail))) {
            std::size_t len = t[0];
            std::string word;
            for (std::size_t i = 1; i <= len && t[i] != '\r'; ++i) {
                char c = static_cast<char>(t[i]);
                if (c == ' ' || c == '\t') {
                    if (!word.empty()) args.push_back(word);
                    word.clear();
                } else {
                    word += c;
                }
            }
            if (!word.empty()) args.push_back(word);
        }
    }
    int rc = dos_exec(std::string(name, strnlen(name, 128)), args);
    if (rc < 0) return fail(r, DOSERR_FILE_NOT_FOUND);
    r.ax = 0;
}

}  // namespace bc
