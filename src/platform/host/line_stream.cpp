// The descriptor line: read-ahead, the output queue and the hang-up.
#include "platform/host/line_stream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>

#include "platform/host/host.h"
#include "platform/host/line_telnet.h"
#include "platform/host/seam.h"
#include "platform/platform.h"

namespace bc {

namespace {

// The host's own clock: these limits are about system calls, not about the
// door's (possibly virtual) time.
std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

StreamLine::StreamLine(int in_fd, int out_fd, StreamOptions opts, bool keep_fds)
    : in_fd_(in_fd), out_fd_(out_fd), opts_(opts), keep_fds_(keep_fds) {
    if (opts_.telnet) telnet_ = std::make_unique<TelnetCodec>(*this);
}

StreamLine::~StreamLine() {
    telnet_.reset();
    if (keep_fds_) return;
    // Not through the seam: a platform record may be going away with us.
    if (in_fd_ >= 0) ::close(in_fd_);
    if (out_fd_ >= 0 && out_fd_ != in_fd_) ::close(out_fd_);
}

void StreamLine::hang_up() {
    up_ = false;
    in_.clear();
    in_pos_ = 0;
    out_.clear();
    out_pos_ = 0;
}

void StreamLine::received(const std::uint8_t* p, std::size_t n) {
    // A telnet caller's Enter may come as CR NUL: the NUL is no key.
    const std::uint8_t* data = p;
    if (opts_.telnet) {
        scratch_.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (!(cr_ && p[i] == 0)) scratch_ += static_cast<char>(p[i]);
            cr_ = p[i] == '\r';
        }
        data = reinterpret_cast<const std::uint8_t*>(scratch_.data());
        n = scratch_.size();
    }
    if (opts_.utf8) utf8_to_cp437(utf8_, data, n, in_);
    else in_.append(reinterpret_cast<const char*>(data), n);
}

void StreamLine::fill() {
    if (in_pos_ == in_.size() || in_pos_ > IN_LIMIT) {
        in_.erase(0, in_pos_);
        in_pos_ = 0;
    }
    while (up_ && in_.size() - in_pos_ < IN_LIMIT) {
        std::uint8_t buf[1024];
        ssize_t r = opts_.socket ? sys_recv(in_fd_, buf, sizeof buf, MSG_DONTWAIT)
                                 : sys_read(in_fd_, buf, sizeof buf);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            input_empty_us_ = now_us();
            return;
        }
        if (r <= 0) {  // end of file, a reset, a pseudo-terminal's far side gone
            hang_up();
            return;
        }
        if (telnet_) telnet_->recv(buf, static_cast<std::size_t>(r));
        else received(buf, static_cast<std::size_t>(r));
        // Less than asked for: the host had no more just now. Asking again
        // at once would cost a call that finds nothing.
        if (static_cast<std::size_t>(r) < sizeof buf) {
            input_empty_us_ = now_us();
            return;
        }
    }
}

void StreamLine::flush_if_due() {
    if (!output_pending()) return;
    if (out_.size() - out_pos_ >= FLUSH_AT || now_us() - out_since_us_ >= OUTPUT_AGE_US) flush();
}

int StreamLine::read(std::uint8_t* buf, int n) {
    if (n <= 0) return 0;
    if (in_pos_ == in_.size() && now_us() - input_empty_us_ >= INPUT_POLL_US) fill();
    // A loop that waits for a key without sleeping hands output on as it goes.
    flush_if_due();
    std::size_t take = std::min(static_cast<std::size_t>(n), in_.size() - in_pos_);
    std::copy_n(in_.data() + in_pos_, take, reinterpret_cast<char*>(buf));
    in_pos_ += take;
    return static_cast<int>(take);
}

int StreamLine::write(const std::uint8_t* buf, int n) {
    if (n <= 0) return 0;
    if (!up_) return n;  // the caller has gone: the bytes go nowhere, nothing waits for them
    std::size_t pending = out_.size() - out_pos_;
    if (pending >= OUT_LIMIT) {
        flush();
        pending = out_.size() - out_pos_;
        if (pending >= OUT_LIMIT) return 0;
    }
    std::size_t take = std::min(static_cast<std::size_t>(n), OUT_LIMIT - pending);
    if (!output_pending()) out_since_us_ = now_us();
    const std::uint8_t* data = buf;
    std::size_t len = take;
    if (opts_.utf8) {
        scratch_.clear();
        cp437_to_utf8(buf, take, scratch_);
        data = reinterpret_cast<const std::uint8_t*>(scratch_.data());
        len = scratch_.size();
    }
    if (telnet_) telnet_->send(data, len);
    else queue_raw(reinterpret_cast<const char*>(data), len);
    if (out_.size() - out_pos_ >= FLUSH_AT) flush();
    return static_cast<int>(take);
}

void StreamLine::flush() {
    while (up_ && out_pos_ < out_.size()) {
        const char* p = out_.data() + out_pos_;
        std::size_t n = out_.size() - out_pos_;
        ssize_t r = opts_.socket ? sys_send(out_fd_, p, n, MSG_DONTWAIT) : sys_write(out_fd_, p, n);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (r <= 0) {  // a broken pipe, a reset
            hang_up();
            return;
        }
        out_pos_ += static_cast<std::size_t>(r);
        host_sent_to_caller();
    }
    if (out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
    } else if (out_pos_ > OUT_LIMIT) {
        out_.erase(0, out_pos_);
        out_pos_ = 0;
    }
}

void StreamLine::serve() {
    fill();
    flush();
}

bool StreamLine::watch_hangup() {
    pollfd p[2] = {{in_fd_, POLLIN, 0}, {out_fd_, 0, 0}};
    if (opts_.socket) p[0].events |= POLLRDHUP;
    int n = out_fd_ != in_fd_ ? 2 : 1;
    if (sys_poll(p, static_cast<nfds_t>(n), 0) <= 0) return false;
    for (int i = 0; i < n; ++i)
        if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return true;
    return false;
}

bool StreamLine::carrier() {
    if (!up_) return false;
    // The BBS tells of a hang-up it saw with SIGHUP.
    if (host_end_signal() == SIGHUP) return false;
    flush_if_due();
    std::int64_t now = now_us();
    if (up_ && now - hangup_seen_us_ >= HANGUP_POLL_US) {
        hangup_seen_us_ = now;
        if (watch_hangup()) hang_up();
    }
    return up_;
}

void StreamLine::set_dtr(bool on) {
    // Dropping DTR hangs a socket up: for the BBS too, as a modem would.
    if (on || !up_ || !opts_.socket) return;
    ::shutdown(out_fd_, SHUT_RDWR);
    hang_up();
}

int StreamLine::input_fd() const { return up_ && in_.size() - in_pos_ < IN_LIMIT ? in_fd_ : -1; }

int StreamLine::output_fd() const { return up_ && output_pending() ? out_fd_ : -1; }

}  // namespace bc
