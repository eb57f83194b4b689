// Waits with an end: the blocking calls of a test, each bounded, so that
// a fault in the code makes the test fail instead of hang.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace bct {

constexpr int WAIT_MS = 5000;

// read() once the descriptor is readable within ms; -2 when it is not.
inline ssize_t read_within(int fd, void* buf, std::size_t n, int ms = WAIT_MS) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return -2;
    return ::read(fd, buf, n);
}

// accept() once a connection is waiting within ms; -1 when none is.
inline int accept_within(int fd, int ms = WAIT_MS) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept(fd, nullptr, nullptr);
}

// The child's wait status once it ends within ms; a child still running
// then is killed, reaped, and -1 returned.
inline int wait_child(pid_t pid, int ms = WAIT_MS) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// The open descriptors of another process ("3 /dev/null") once it is
// blocked in a sleep, within ms; empty when it never is. Before that, a
// shell reading its script or a loader opening libraries holds others.
inline std::set<std::string> descriptors_once_asleep(pid_t pid, int ms = WAIT_MS) {
    namespace fs = std::filesystem;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> fds;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        long call = -1;
        std::ifstream(proc + "/syscall") >> call;
        if (call == SYS_clock_nanosleep || call == SYS_nanosleep) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(proc + "/fd", ec))
                fds.insert(e.path().filename().string() + " " + fs::read_symlink(e.path(), ec).string());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fds;
}

}  // namespace bct
