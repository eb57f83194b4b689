// Host line tests: a fresh platform, and the caller's end of a line as a
// descriptor the test reads and writes with time-outs.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/line.h"
#include "support/fresh_platform.h"

namespace bct {

// The far end of a line: the caller's side.
class Peer {
public:
    explicit Peer(int fd = -1) : fd_(fd) {}
    ~Peer() { close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void send(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t r = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (r <= 0) return;
            done += static_cast<std::size_t>(r);
        }
    }
    // What arrives within the time (stops early once `want` bytes came).
    std::string receive(std::size_t want = SIZE_MAX, int ms = 300) const {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < want) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) break;
            char buf[65536];
            ssize_t r = ::read(fd_, buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    }

private:
    int fd_;
};

// Reads what the line delivers within the time (the line is served as the
// idle wait would).
inline std::string line_input(bc::HostLine& line, std::size_t want, int ms = 300) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        std::uint8_t buf[256];
        int n = line.read(buf, sizeof buf);
        if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
        else ::usleep(500);
    }
    return got;
}

inline void line_output(bc::HostLine& line, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        int n = line.write(reinterpret_cast<const std::uint8_t*>(bytes.data() + done),
                           static_cast<int>(bytes.size() - done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    line.flush();
}

inline std::string all_bytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

}  // namespace bct
