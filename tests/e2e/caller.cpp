#include "e2e/caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// A caller that has gone is a write error here, not the end of the tests.
const bool g_no_sigpipe = (std::signal(SIGPIPE, SIG_IGN), true);

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int ms_left(Clock::time_point end) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace

int door_port(Door& door, std::chrono::milliseconds timeout) {
    const std::string mark = "Waiting for a caller on 127.0.0.1:";
    if (!door.wait_for(mark, timeout)) return -1;
    std::string s = door.screen();
    std::size_t at = s.find(mark);
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + mark.size());
}

Listener::Listener(int rcvbuf) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

int Listener::accept(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

Wire::~Wire() {
    if (fd_ >= 0) ::close(fd_);
}

void Wire::adopt(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    got_.clear();
    eof_ = false;
}

bool Wire::dial(int port, int rcvbuf) {
    for (int i = 0; i < 500; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a = loopback(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            adopt(fd);
            return true;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Wire::send(const std::string& bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t r = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (r <= 0) return;
        done += static_cast<std::size_t>(r);
    }
}

bool Wire::read_once(std::chrono::milliseconds ms) {
    if (fd_ < 0 || eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(ms.count())) <= 0) return false;
    char buf[65536];
    ssize_t r = ::read(fd_, buf, sizeof buf);
    if (r <= 0) {
        eof_ = true;
        return false;
    }
    got_.append(buf, static_cast<std::size_t>(r));
    return true;
}

bool Wire::read_for(std::chrono::milliseconds ms) {
    auto end = Clock::now() + ms;
    bool any = false;
    while (read_once(std::chrono::milliseconds(ms_left(end)))) {
        any = true;
        if (Clock::now() >= end) break;
    }
    return any;
}

// Stops at the read that brings the text: a fast line must not run on
// past it, or a test that acts at that point acts too late.
bool Wire::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    while (data().find(text) == std::string::npos) {
        if (eof_ || Clock::now() >= end) return false;
        read_once(std::chrono::milliseconds(std::min(50, ms_left(end) + 1)));
    }
    return true;
}

std::size_t Wire::drain(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    std::size_t before = got_.size();
    auto end = Clock::now() + limit;
    while (Clock::now() < end && read_for(quiet)) {
    }
    return got_.size() - before;
}

std::string Wire::data() const { return strip_telnet ? telnet_data(got_) : got_; }

void Wire::hang_up() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string telnet_data(const std::string& wire) {
    std::string out;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(wire[i]);
        if (c != 0xFF) {
            out += wire[i];
            continue;
        }
        if (i + 1 >= wire.size()) break;
        unsigned char cmd = static_cast<unsigned char>(wire[++i]);
        if (cmd == 0xFF) out += '\xFF';
        else if (cmd >= 0xFB && cmd <= 0xFE) ++i;  // WILL, WONT, DO, DONT and the option
    }
    return out;
}

std::string emulated_screen(const std::string& bytes, int width, int height) {
    std::string in = (std::filesystem::temp_directory_path() / ("bellcote-pyte-" + std::to_string(::getpid()))).string();
    {
        std::ofstream f(in, std::ios::binary);
        f << bytes;
    }
    // The system's python, which has python3-pyte.
    std::string script =
        "import sys, pyte\n"
        "s = pyte.Screen(" + std::to_string(width) + ", " + std::to_string(height) + ")\n"
        "pyte.Stream(s).feed(open(sys.argv[1], 'rb').read().decode('cp437'))\n"
        "print('\\n'.join(line.rstrip() for line in s.display))\n";
    std::string out = run_capture("/usr/bin/python3 -c " + shell_quote(script) + " " + shell_quote(in));
    std::remove(in.c_str());
    return out;
}

std::string first_rows(const std::string& screen, int rows) {
    std::istringstream in(screen);
    std::string out, row;
    for (int i = 0; i < rows && std::getline(in, row); ++i) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row + "\n";
    }
    return out;
}

bool caller_sees(Wire& caller, const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (emulated_screen(caller.data()).find(text) != std::string::npos) return true;
        if (caller.closed() || std::chrono::steady_clock::now() >= end) return false;
        caller.read_for(std::chrono::milliseconds(50));
    }
}

}  // namespace e2e
