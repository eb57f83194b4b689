// The benchmarks' way of running the real door: in a pseudo-terminal of
// its own on a copy of a node directory, with a caller on loopback.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The value below which a share p of the samples lie (0 when there are none).
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Time the process has run on a processor.
inline double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    f >> ns;
    return ns / 1e9;
}

// What a process has used: processor time and voluntary context switches
// (its wake-ups).
struct ProcStat {
    double cpu_s = 0;
    long switches = 0;
};

inline ProcStat proc_stat(pid_t pid) {
    ProcStat s;
    s.cpu_s = cpu_seconds(pid);
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long v = 0;
    while (f >> key) {
        if (key == "voluntary_ctxt_switches:" && f >> v) s.switches = v;
    }
    return s;
}

// Reads until the text has come (at or after `from`), or the time is up.
inline bool read_until(int fd, std::string& seen, const std::string& text, double seconds, std::size_t from = 0) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (seen.find(text, from) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Reads and throws away what comes for a while.
inline void drain_for(int fd, double seconds) {
    std::string ignored;
    read_until(fd, ignored, "\x01never\x01", seconds);
}

// Reads until nothing has come for `quiet_ms`: the whole of the last
// redraw, so that the next key's echo is the next thing to come.
inline void drain_quiet(int fd, int quiet_ms = 0) {
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, quiet_ms) > 0 && ::read(fd, buf, sizeof buf) > 0) {
    }
}

// A key typed on the door's own terminal to the first of its echo there,
// in ms, `keys` times ("a" and a backspace in turn); `settle` runs before
// each key (to drain the other watchers). Stops early on a time-out.
template <class Settle>
std::vector<double> terminal_echo_ms(int terminal, int keys, Settle settle) {
    std::vector<double> out;
    for (int i = 0; i < keys; ++i) {
        settle();
        drain_quiet(terminal, 3);
        auto t0 = Clock::now();
        (void)!::write(terminal, i % 2 == 0 ? "a" : "\x7f", 1);
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return out;
}

// A copy of the node directory in a temporary folder.
inline fs::path copy_node(const std::string& example) {
    char tmpl[] = "/tmp/bellcote-bench-XXXXXX";
    fs::path node = mkdtemp(tmpl);
    fs::copy(example, node, fs::copy_options::recursive);
    return node;
}

// Overwrites bytes of a node file in place.
inline void patch(const fs::path& file, std::streamoff offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// The node's caller logged on `minutes_ago` minutes ago (PCBOARD.SYS).
inline void log_on(const fs::path& node, int minutes_ago) {
    std::time_t t = std::time(nullptr) - minutes_ago * 60;
    std::tm lt{};
    localtime_r(&t, &lt);
    char hhmm[6];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", lt.tm_hour, lt.tm_min);
    patch(node / "PCBOARD.SYS", 52, le16(lt.tm_hour * 60 + lt.tm_min));
    patch(node / "PCBOARD.SYS", 56, hhmm);
}

// The door running in a pseudo-terminal (the sysop's screen) on the node,
// or headless, as a server's BBS host runs it: no terminal at all.
struct DoorProcess {
    pid_t pid = -1;
    int terminal = -1;

    bool start(const std::string& binary, const fs::path& node, const std::vector<std::string>& args,
               bool headless = false) {
        // The child of a program with threads may hold a lock another thread
        // held at the fork (the allocator's, the environment's): until it
        // runs the door it makes only calls that take none. Its arguments
        // and environment are made here.
        std::vector<std::string> env;
        auto given = [&](const std::string& name) {
            return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        };
        env.push_back("BELLCOTE_DRIVE_C=" + node.string());
        env.push_back("BELLCOTE_SPEAKER=none");
        env.push_back("TERM=xterm-256color");
        for (char** e = environ; *e; ++e) {
            std::string var = *e;
            if (!given(var.substr(0, var.find('=')))) env.push_back(var);
        }
        // Its console served beside the node, not in the machine's folder.
        if (!given("BELLCOTE_SYSOP_DIR")) env.push_back("BELLCOTE_SYSOP_DIR=" + (node / "sysop").string());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid = headless ? fork() : forkpty(&terminal, nullptr, nullptr, &ws);
        if (pid < 0) return false;
        if (pid == 0) {
            if (headless) {
                int null = open("/dev/null", O_RDWR);
                for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
                setsid();
            }
            if (chdir(node.c_str()) != 0) _exit(127);
            execve(binary.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return true;
    }
    long peak_kb = 0;  // its peak memory, once it has ended
    // Waits up to `seconds` for the end, then kills it.
    void finish(double seconds) {
        int status = 0;
        rusage ru{};
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        pid_t done = 0;
        while ((done = wait4(pid, &status, WNOHANG, &ru)) == 0 && Clock::now() < end) {
            if (terminal >= 0)
                drain_for(terminal, 0.05);
            else
                usleep(20000);
        }
        if (done == 0) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &ru);
        }
        peak_kb = ru.ru_maxrss;
        if (terminal >= 0) close(terminal);
    }
};

// The port a door with listen:127.0.0.1:0 says it waits on; -1 if none.
inline int listen_port(int terminal, std::string& seen) {
    const std::string mark = "Waiting for a caller on 127.0.0.1:";
    if (!read_until(terminal, seen, mark, 20)) return -1;
    std::size_t at = seen.find(mark);
    if (!read_until(terminal, seen, "\n", 5, at)) return -1;
    return std::atoi(seen.c_str() + at + mark.size());
}

inline int dial(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// A listening socket on a free loopback port; the port through `port`.
inline int listen_any(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 1);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace bench
