// Throughput of display files in local mode: a 1 MB sysop file with colour
// codes and macros, shown non-stop. First to the local screen kept in
// memory, then through the door's terminal to an 80x25 pseudo-terminal
// beside `cat` of the same file to the same terminal, measured in turns in
// the same run. Prints the best of a few runs in MB/s and the ratio to cat.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dispfile/display_file.h"
#include "lifecycle/door_state.h"
#include "lifecycle/hooks.h"
#include "lifecycle/startup.h"
#include "pcbfiles/fields.h"
#include "platform/host/host.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "runtime/util.h"

namespace fs = std::filesystem;

namespace {

std::string sample_file(std::size_t size) {
    std::string s;
    int n = 0;
    while (s.size() < size) {
        ++n;
        if (n % 10 == 0)
            s += "@X1F Hello @USER@, this is line " + std::to_string(n) + " of the bulletin. @X07\r\n";
        else if (n % 3 == 0)
            s += "\x1b[1;33m\xDA\xC4\xC4\xC4\xBF\x1b[0m  Plain text with ANSI art and box drawing, line " +
                 std::to_string(n) + "\r\n";
        else
            s += "Plain text of a bulletin as sysops write them, line " + std::to_string(n) + ".\r\n";
    }
    return s;
}

void door_setup() {
    bc::host_env_isolate();
    bc::program_startup();
    bc::pcbfiles_state().ansi_on = true;
    bc::pcbfiles_state().user_name = "JOHN DOE";
    bc::pcbfiles_state().security_level = 20;
    bc::lifecycle_state().mode_letter = 'K';  // the sysop at the local keyboard: no time limit
    bc::display_state().line_count = -30000;  // non-stop
}

// One 80x25 pseudo-terminal that the door and cat both write to.
struct Pty {
    int master = -1;
    int slave = -1;
};

// Seconds from the start of a child on the terminal to its end, the
// terminal read all the while; -1 when it failed.
template <typename Body>
double through_pty(const Pty& t, Body body) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        setsid();
        ioctl(t.slave, TIOCSCTTY, 0);
        dup2(t.slave, 0);
        dup2(t.slave, 1);
        dup2(t.slave, 2);
        close(t.master);
        setenv("TERM", "xterm-256color", 1);
        body();
        _exit(127);
    }
    // The child's end is seen the moment it comes (its pidfd turns
    // readable), not at the next turn of a timed poll: a fixed wait would
    // weigh on the faster of the two.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    char buf[65536];
    int status = 0;
    for (;;) {
        pollfd p[2] = {{t.master, POLLIN, 0}, {pidfd, POLLIN, 0}};
        int n = poll(p, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? 1000 : 5);
        if (n > 0 && (p[0].revents & POLLIN) && read(t.master, buf, sizeof buf) > 0) continue;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (pidfd >= 0) close(pidfd);
    while (true) {  // what is left in the terminal
        pollfd p{t.master, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || read(t.master, buf, sizeof buf) <= 0) break;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? secs : -1;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/bellcote-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::path dir(tmpl);
    fs::path old = fs::current_path();
    fs::current_path(dir);

    const std::size_t size = 1 << 20;
    std::string content = sample_file(size);
    {
        std::ofstream f("BULLETIN", std::ios::binary);
        f << content;
    }

    double best = 0;
    for (int run = 0; run < 5; ++run) {
        auto platform = std::make_unique<bc::Platform>();
        bc::platform_install(platform.get());
        bc::door_state_reset();
        bc::register_framework_hooks();
        door_setup();

        auto start = std::chrono::steady_clock::now();
        bc::display_file("BULLETIN", bc::DISPLAY_TEXT);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double mbps = static_cast<double>(content.size()) / (1024.0 * 1024.0) / secs;
        std::printf("run %d: %.3f s, %.1f MB/s\n", run + 1, secs, mbps);
        if (mbps > best) best = mbps;
        bc::platform_install(nullptr);
    }
    std::printf("display_file local mode, %zu bytes: best %.1f MB/s\n", content.size(), best);

    // The same file through the door's terminal, and cat, to 80x25
    // pseudo-terminals.
    double mb = static_cast<double>(content.size()) / (1024.0 * 1024.0);
    double door_best = 0, cat_best = 0;
    Pty pty;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&pty.master, &pty.slave, nullptr, nullptr, &ws) != 0) return 1;
    for (int run = 0; run < 5; ++run) {
        double door = through_pty(pty, [] {
            bc::terminal_open();
            bc::door_state_reset();
            bc::register_framework_hooks();
            door_setup();
            bc::display_file("BULLETIN", bc::DISPLAY_TEXT);
            bc::terminal_close();
            _exit(0);
        });
        double cat = through_pty(pty, [] { execlp("cat", "cat", "BULLETIN", static_cast<char*>(nullptr)); });
        if (door > 0) door_best = std::max(door_best, mb / door);
        if (cat > 0) cat_best = std::max(cat_best, mb / cat);
    }
    std::printf("to an 80x25 pseudo-terminal: the door %.1f MB/s, cat %.1f MB/s, ratio %.2f"
                " (goal: at least 0.9)\n",
                door_best, cat_best, cat_best > 0 ? door_best / cat_best : 0.0);

    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
