// The door as a sysop runs it: started LOCAL on a copy of the example node
// in a pseudo-terminal, it prints the time from start to the banner and the
// processor share of the door while it waits at the reason prompt.
//
//   bench_door_wait BELLCOTE_BINARY EXAMPLE_NODE_DIR [SECONDS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Time the process has run on a processor, in nanoseconds precision.
double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    f >> ns;
    return ns / 1e9;
}

// Reads the terminal output until it holds the text or the time is up.
bool read_until(int fd, std::string& seen, const std::string& text, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (seen.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Keeps the pty drained while the door waits.
void drain_for(int fd, double seconds) {
    std::string ignored;
    read_until(fd, ignored, "\x01never\x01", seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BELLCOTE_BINARY EXAMPLE_NODE_DIR [SECONDS]\n", argv[0]);
        return 2;
    }
    std::string binary = fs::absolute(argv[1]).string();
    double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;

    char tmpl[] = "/tmp/bellcote-bench-XXXXXX";
    fs::path node = mkdtemp(tmpl);
    fs::copy(argv[2], node, fs::copy_options::recursive);

    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    auto start = Clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (pid == 0) {
        if (chdir(node.c_str()) != 0) _exit(127);
        setenv("BELLCOTE_DRIVE_C", node.c_str(), 1);
        setenv("BELLCOTE_SPEAKER", "none", 1);
        setenv("TERM", "xterm-256color", 1);
        execl(binary.c_str(), binary.c_str(), "C:\\BELLCOTE.CFG", "C:\\", "LOCAL", static_cast<char*>(nullptr));
        _exit(127);
    }

    std::string seen;
    bool banner = read_until(master, seen, "Why do you want to page the Sysop?", 20);
    double to_banner = std::chrono::duration<double>(Clock::now() - start).count();
    if (!banner) {
        std::fprintf(stderr, "the door did not show its prompt\n");
        kill(pid, SIGKILL);
        return 1;
    }
    drain_for(master, 0.5);  // let the start-up settle

    double cpu0 = cpu_seconds(pid);
    auto t0 = Clock::now();
    drain_for(master, seconds);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = cpu_seconds(pid) - cpu0;

    (void)!write(master, "\r", 1);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) drain_for(master, 0.05);
    if (waitpid(pid, &status, WNOHANG) == 0) kill(pid, SIGKILL);
    fs::remove_all(node);

    std::printf("start to banner:            %.1f ms\n", to_banner * 1000);
    std::printf("cpu while waiting for keys: %.3f%% of one core (%.4f s over %.1f s; goal < 0.5%%)\n",
                100.0 * cpu / wall, cpu, wall);
    return 0;
}
