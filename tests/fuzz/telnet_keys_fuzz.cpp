// A telnet caller's bytes (option negotiation, subnegotiations, CR NUL,
// IAC IAC) through the socket line into the door's keys. Input: a flags
// byte, then the bytes as the caller sends them.
// flags: bits 0-3 the size of the pieces the wire splits them into
// (1 to 15 bytes, 0: all at once), bit 4 the caller hangs up after the
// last byte, bits 5-6 the door's mode letter as run_door takes it (NOCD is
// never set: the carrier is the line's), bit 7 the middle byte stands
// 17,000 times over (a subnegotiation can then outgrow libtelnet's 16 KB).
// First the line alone: what it delivers is the data a telnet receiver
// takes from the bytes (every command and subnegotiation out, IAC IAC as
// one FF, a NUL after a CR dropped), and its answers to the caller stay
// few. Then the whole door with the line on COM1: exit code 0 or 99, the
// files as run_door checks them.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "fuzz_node.h"
#include "platform/host/host.h"
#include "platform/host/line.h"
#include "platform/host/line_stream.h"

namespace {

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr std::uint8_t COMPRESS2 = 86;

// The data a telnet receiver takes from the bytes, as RFC 854 and 855 have
// it: commands and negotiations are two or three bytes, a subnegotiation
// runs to IAC SE, IAC IAC is one FF, a NUL after a CR is no key. With
// `complete` false the data is known only up to a point the RFCs leave
// open: an IAC and another byte inside a subnegotiation (libtelnet then
// eats the byte after an ENVIRON one), or a COMPRESS2 subnegotiation,
// after which libtelnet inflates the rest.
std::string telnet_data(const std::string& in, bool& complete) {
    enum { DATA, CMD, OPTION, SB_OPTION, SB_DATA, SB_IAC } state = DATA;
    std::string out;
    std::uint8_t sb_option = 0;
    bool cr = false;
    auto data = [&](std::uint8_t b) {
        if (!(cr && b == 0)) out += static_cast<char>(b);
        cr = b == '\r';
    };
    complete = true;
    for (unsigned char b : in) {
        if (state == SB_IAC && b != IAC) {
            if (b != SE || sb_option == COMPRESS2) {
                complete = false;
                return out;
            }
            state = DATA;
            continue;
        }
        switch (state) {
        case DATA:
            if (b == IAC) state = CMD;
            else data(b);
            break;
        case CMD:
            if (b == IAC) {
                data(IAC);
                state = DATA;
            } else if (b == SB) {
                state = SB_OPTION;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                state = OPTION;
            } else {
                state = DATA;
            }
            break;
        case OPTION: state = DATA; break;
        case SB_OPTION:
            sb_option = b;
            state = SB_DATA;
            break;
        case SB_DATA:
            if (b == IAC) state = SB_IAC;
            break;
        case SB_IAC: state = SB_DATA; break;  // IAC IAC: a data byte of the subnegotiation
        }
    }
    return out;
}

void send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) bcf::fail("the test's end of the line refused bytes");
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

std::string drain(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return got;
        got.append(buf, static_cast<std::size_t>(r));
    }
}

// Everything the line delivers now.
std::string take(bc::StreamLine& line) {
    std::string got;
    for (;;) {
        line.serve();
        std::uint8_t buf[512];
        int n = line.read(buf, sizeof buf);
        if (n <= 0) return got;
        got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    }
}

std::string hex(const std::string& s) {
    static const char* const DIGITS = "0123456789abcdef";
    std::string out = std::to_string(s.size()) + " bytes [";
    for (std::size_t i = 0; i < s.size() && i < 64; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
        out += ' ';
    }
    if (s.size() > 64) out += "...";
    return out + "]";
}

bool socket_pair(int sv[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0; }

void check_line(const std::string& bytes, std::size_t piece) {
    int sv[2];
    if (!socket_pair(sv)) bcf::fail("no socket pair");
    bc::StreamOptions o;
    o.telnet = true;
    o.socket = true;
    std::string got, answers;
    {
        bc::StreamLine line(sv[0], sv[0], o);
        line.flush();
        answers = drain(sv[1]);  // the door's own offers
        const std::size_t offers = answers.size();
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            send_all(sv[1], bytes.data() + at, std::min(piece, bytes.size() - at));
            got += take(line);
            answers += drain(sv[1]);
        }
        // An answer per negotiation at most: three bytes for every three
        // the caller sent.
        if (answers.size() - offers > bytes.size() + 3)
            bcf::fail("the line answered " + std::to_string(answers.size() - offers) + " bytes to " +
                      std::to_string(bytes.size()));
    }
    ::close(sv[1]);
    bool complete = true;
    std::string want = telnet_data(bytes, complete);
    if (complete ? got != want : got.compare(0, want.size(), want) != 0)
        bcf::fail("the line delivered " + hex(got) + ", a telnet receiver takes " + hex(want) +
                  (complete ? "" : " up to where the protocol leaves off"));
}

int g_caller = -1;
void keep_caller_reading() {
    if (g_caller >= 0) drain(g_caller);
}

void check_door(const bcf::Node& node, const std::string& bytes, std::uint8_t flags) {
    int sv[2];
    if (!socket_pair(sv)) bcf::fail("no socket pair");
    bc::StreamOptions o;
    o.telnet = true;
    o.socket = true;
    bc::line_attach(1, std::make_unique<bc::StreamLine>(sv[0], sv[0], o));
    send_all(sv[1], bytes.data(), bytes.size());
    if (flags & 0x10) ::shutdown(sv[1], SHUT_WR);
    // The caller reads what the door sends, so that the door never waits on it.
    g_caller = sv[1];
    bc::host_idle_add(-1, nullptr, keep_caller_reading);
    bcf::run_door(node, static_cast<std::uint8_t>(((flags >> 5) & 3) << 1), {}, false);
    g_caller = -1;
    ::close(sv[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((flags & 0x80) && !bytes.empty()) bytes.insert(bytes.size() / 2, 16999, bytes[bytes.size() / 2]);
    const std::size_t piece = (flags & 15) == 0 ? bytes.size() + 1 : (flags & 15);
    bcf::Node node;  // the platform the line runs on
    check_line(bytes, piece);
    check_door(node, bytes, flags);
    return 0;
}
