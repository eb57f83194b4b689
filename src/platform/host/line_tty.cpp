// Lines on terminals: standard input and output (a BBS hands a
// pseudo-terminal in cooked mode) and serial devices. Both are switched to
// raw bytes while the door runs and put back as found on every way out and
// while a program that dos_exec runs has them.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/host/host.h"
#include "platform/host/line_stream.h"
#include "platform/host/lines.h"
#include "platform/host/seam.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

// Process-wide, as the terminals are; plain data so that a fatal signal's
// exit hook can put them back.
struct SavedFd {
    bool used = false;
    int fd = -1;
    bool tty = false;
    termios found{}, ours{};
    int flags_found = 0;
};
constexpr int SAVED_MAX = 8;
SavedFd g_saved[SAVED_MAX];
bool g_pipe_ignored = false;

void put_back() {
    for (int i = SAVED_MAX - 1; i >= 0; --i) {
        const SavedFd& s = g_saved[i];
        if (!s.used) continue;
        if (s.tty) ::tcsetattr(s.fd, TCSANOW, &s.found);
        ::fcntl(s.fd, F_SETFL, s.flags_found);
    }
    if (g_pipe_ignored) std::signal(SIGPIPE, SIG_DFL);
}

void take_again() {
    // A broken pipe is carrier lost, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    g_pipe_ignored = true;
    for (const SavedFd& s : g_saved) {
        if (!s.used) continue;
        if (s.tty) ::tcsetattr(s.fd, TCSANOW, &s.ours);
        ::fcntl(s.fd, F_SETFL, s.flags_found | O_NONBLOCK);
    }
}

// Raw bytes: no echo, no line editing, no CR to LF, no signals from
// Ctrl-C, no output processing, no XON/XOFF of the host's own (the door
// does its own flow control). The speed, size and parity stay as found.
termios raw_of(const termios& found) {
    termios t = found;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// A program that inherits the door's descriptors gets the terminal as the
// BBS handed it; the sysop's shell runs on the sysop's terminal instead,
// and the caller's line stays the door's meanwhile.
void lend_line() {
    if (!host_exec_on_sysop_terminal()) put_back();
}

void take_line_back() {
    if (!host_exec_on_sysop_terminal()) take_again();
}

void register_hooks() {
    LineState& ls = pf().lines;
    if (ls.exit_hooks) return;
    ls.exit_hooks = true;
    host_at_exit(put_back);
    host_around_exec(lend_line, take_line_back);
}

// Remembers a descriptor as found (take_again then makes it raw and
// non-blocking); the slot, or -1 when every slot is taken.
int take_fd(int fd) {
    for (int i = 0; i < SAVED_MAX; ++i) {
        SavedFd& s = g_saved[i];
        if (s.used && s.fd == fd) return -1;  // already ours (stdin and stdout on one terminal)
    }
    for (int i = 0; i < SAVED_MAX; ++i) {
        SavedFd& s = g_saved[i];
        if (s.used) continue;
        s = SavedFd{};
        s.fd = fd;
        s.flags_found = ::fcntl(fd, F_GETFL);
        if (s.flags_found < 0) return -1;
        s.tty = ::tcgetattr(fd, &s.found) == 0;
        if (s.tty) s.ours = raw_of(s.found);
        s.used = true;
        register_hooks();
        return i;
    }
    return -1;
}

void give_fd(int slot) {
    if (slot < 0) return;
    SavedFd& s = g_saved[slot];
    if (s.tty) ::tcsetattr(s.fd, TCSANOW, &s.found);
    ::fcntl(s.fd, F_SETFL, s.flags_found);
    s.used = false;
}

class TtyLine : public StreamLine {
public:
    TtyLine(int in_fd, int out_fd, bool utf8, bool keep_fds, bool modem)
        : StreamLine(in_fd, out_fd, StreamOptions{false, utf8, false}, keep_fds), modem_(modem) {
        // Both as found before either changes: standard input and output
        // are often one terminal.
        slot_in_ = take_fd(in_fd);
        if (out_fd != in_fd) slot_out_ = take_fd(out_fd);
        take_again();
    }
    ~TtyLine() override {
        give_fd(slot_out_);
        give_fd(slot_in_);
    }

    // A serial device: DCD is the carrier, CTS the flow. A device without
    // modem lines (a pseudo-terminal) has neither: the line is up until
    // its far side goes.
    bool carrier() override {
        bool up = StreamLine::carrier();
        int bits = 0;
        if (up && modem_ && modem_bits(bits)) return (bits & TIOCM_CAR) != 0;
        return up;
    }
    bool cts() override {
        int bits = 0;
        if (modem_ && modem_bits(bits)) return (bits & TIOCM_CTS) != 0;
        return true;
    }
    void set_dtr(bool on) override { set_bit(TIOCM_DTR, on); }
    void set_rts(bool on) override { set_bit(TIOCM_RTS, on); }

private:
    bool modem_bits(int& bits) const { return ::ioctl(in_fd_, TIOCMGET, &bits) == 0; }
    void set_bit(int bit, bool on) {
        if (modem_) ::ioctl(in_fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
    }

    bool modem_;
    int slot_in_ = -1;
    int slot_out_ = -1;
};

}  // namespace

std::unique_ptr<HostLine> stdio_line(int in_fd, int out_fd, bool utf8) {
    return std::make_unique<TtyLine>(in_fd, out_fd, utf8, true, false);
}

std::unique_ptr<HostLine> tty_line(const std::string& device, bool utf8, std::string& error) {
    // No controlling terminal taken, and no wait for DCD to open it.
    int fd = sys_open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + device + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!::isatty(fd)) {
        sys_close(fd);
        error = device + " is not a terminal device";
        return nullptr;
    }
    return std::make_unique<TtyLine>(fd, fd, utf8, false, true);
}

}  // namespace bc
