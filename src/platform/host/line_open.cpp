// Host lines by name, and the TCP ones: an inherited socket, a connection
// to the BBS's port, one caller on a listening port.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/line_stream.h"
#include "platform/host/lines.h"
#include "platform/host/seam.h"

namespace bc {

namespace {

// The socket is the caller's: small writes go out at once.
void no_delay(int fd) {
    // The result is ignored: inherited_socket also lets in stream sockets that are not TCP, which
    // refuse this option and still carry bytes.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// What the host holds for the caller is out of the door's reach: a Ctrl-K
// cannot throw it away, nor does an XOFF hold it. Kept small, as a modem's
// buffer is, instead of the megabytes a fast link grows to.
constexpr int SEND_BUFFER = 32 * 1024;

void small_send_buffer(int fd) {
    // The size is a request, not an exact figure: Linux doubles the 32768 asked for here to 65536,
    // to cover its own bookkeeping.
    int size = SEND_BUFFER;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// The line takes fd over: it is passed as both input and output, and StreamLine closes equal
// descriptors once. With o.socket set, reads and writes use MSG_DONTWAIT per call, so a blocking
// descriptor needs no change of its flags, which other processes may share.
std::unique_ptr<HostLine> socket_line(int fd, bool telnet, bool utf8) {
    no_delay(fd);
    small_send_buffer(fd);
    StreamOptions o;
    o.telnet = telnet;
    o.utf8 = utf8;
    o.socket = true;
    return std::make_unique<StreamLine>(fd, fd, o);
}

bool split_host_port(const std::string& target, std::string& host, std::string& port, std::string& error) {
    // The last colon splits, so the colons of a bracketed IPv6 address stay in the host:
    // "[::1]:23" gives host "::1" and port "23". The brackets come off because getaddrinfo wants
    // the bare address.
    std::size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon + 1 == target.size()) {
        error = "wants <host>:<port>";
        return false;
    }
    host = target.substr(0, colon);
    port = target.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) host = "127.0.0.1";
    return true;
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Every address of host:port in turn until `use` takes one; the socket.
template <class Use>
int each_address(const std::string& target, int flags, Use use, std::string& error) {
    // The callback returns true to keep the socket, or false after setting the error; a refused
    // socket is closed here. On success the caller owns the descriptor. Judge by the returned
    // descriptor, not by the error text: that is filled in before the first attempt and is not
    // cleared on success.
    std::string host, port;
    if (!split_host_port(target, host, port, error)) return -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list); rc != 0) {
        error = "cannot resolve " + target + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    error = target + ": no address";
    // The first address that works ends the loop. If none does, the error left is that of the last
    // one tried.
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno_text("socket");
            continue;
        }
        if (!use(fd, a, error)) {
            sys_close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    return fd;
}

std::unique_ptr<HostLine> connect_line(const LineName& n, std::string& error) {
    // The socket is a blocking one, so opening this line holds up the start until an address
    // answers or all have failed. The raw option changes nothing here, as telnet is off either
    // way.
    int fd = each_address(
        n.target, 0,
        [&](int s, addrinfo* a, std::string& err) {
            int r;
            do r = ::connect(s, a->ai_addr, a->ai_addrlen);
            while (r < 0 && errno == EINTR);
            if (r == 0) return true;
            err = errno_text("cannot connect to " + n.target);
            return false;
        },
        error);
    if (fd < 0) return nullptr;
    return socket_line(fd, false, n.utf8);  // the BBS's own port speaks plain bytes
}

std::string bound_address(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    char host[NI_MAXHOST], port[NI_MAXSERV];
    // Numeric flags keep this from a name lookup. A failure costs only the text of the message,
    // hence "?" rather than an error.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + ":" + port;
}

std::unique_ptr<HostLine> listen_line(const LineName& n, std::string& error) {
    int lfd = each_address(
        n.target, AI_PASSIVE,
        [&](int s, addrinfo* a, std::string& err) {
            // Without this, a restart soon after a call could fail to bind while old connections
            // on the port linger in TIME_WAIT.
            int one = 1;
            ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (::bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, 1) == 0) return true;
            err = errno_text("cannot listen on " + n.target);
            return false;
        },
        error);
    if (lfd < 0) return nullptr;
    // Said on the sysop's terminal before the screen is taken over; the
    // port is the real one when 0 asked for any.
    std::fprintf(stderr, "Waiting for a caller on %s\n", bound_address(lfd).c_str());
    int fd;
    do fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    // The text is made before sys_close, which may change errno. The listening socket goes whether
    // or not accept worked: one caller is served, and later ones find no listener.
    if (fd < 0) error = errno_text("accept");
    sys_close(lfd);
    if (fd < 0) return nullptr;
    return socket_line(fd, !n.raw, n.utf8);
}

std::unique_ptr<HostLine> inherited_socket(const LineName& n, std::string& error) {
    char* end = nullptr;
    long fd = std::strtol(n.target.c_str(), &end, 10);
    // The end pointer must reach the terminator, so "5x" is refused; a number too large for long
    // comes back as LONG_MAX and fails the range check. On every error path the descriptor stays
    // open, since ownership passes only with socket_line.
    if (n.target.empty() || *end != '\0' || fd < 0 || fd > 65535) {
        error = "wants a descriptor number";
        return nullptr;
    }
    struct stat st{};
    int type = 0;
    socklen_t len = sizeof type;
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    if (sys_fstat(static_cast<int>(fd), &st) != 0) {
        error = errno_text("descriptor " + n.target);
        return nullptr;
    }
    if (!S_ISSOCK(st.st_mode) || ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
        type != SOCK_STREAM) {
        error = "descriptor " + n.target + " is not a stream socket";
        return nullptr;
    }
    // A listening or unconnected stream socket passes the type check above, but has no peer and
    // fails here.
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &plen) != 0) {
        error = "descriptor " + n.target + " is not connected";
        return nullptr;
    }
    return socket_line(static_cast<int>(fd), !n.raw, n.utf8);
}

}  // namespace

bool line_parse(const std::string& name, LineName& out, std::string& error) {
    out = LineName{};
    // For "socket:5,raw" the head is "socket:5" and the one option "raw". A trailing comma leaves
    // an empty option, which is refused as unknown.
    std::size_t comma = name.find(',');
    std::string head = name.substr(0, comma);
    while (comma != std::string::npos) {
        std::size_t next = name.find(',', comma + 1);
        std::string opt = name.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        if (opt == "raw") out.raw = true;
        else if (opt == "utf8") out.utf8 = true;
        else {
            error = "unknown option \"" + opt + "\" (raw, utf8)";
            return false;
        }
        comma = next;
    }
    // The first colon ends the kind, so "connect:host:23" keeps "host:23" whole as its target.
    std::size_t colon = head.find(':');
    out.kind = head.substr(0, colon);
    out.target = colon == std::string::npos ? "" : head.substr(colon + 1);
    bool wants_target = out.kind != "stdio";
    if (out.kind != "socket" && out.kind != "stdio" && out.kind != "connect" && out.kind != "listen" &&
        out.kind != "tty") {
        error = "unknown line \"" + out.kind + "\" (socket:<fd>, stdio, connect:<host>:<port>, "
                "listen:<host>:<port>, tty:<device>)";
        return false;
    }
    // Equal values mean a missing target where one is needed, or a target given to stdio. The
    // second test catches a bare "stdio:", whose target is empty.
    if (wants_target == out.target.empty() || (!wants_target && colon != std::string::npos)) {
        error = wants_target ? out.kind + " wants a target after the colon" : "stdio takes no target";
        return false;
    }
    return true;
}

std::unique_ptr<HostLine> line_open(const std::string& name, std::string& error) {
    LineName n;
    if (!line_parse(name, n, error)) return nullptr;
    if (n.kind == "socket") return inherited_socket(n, error);
    if (n.kind == "connect") return connect_line(n, error);
    if (n.kind == "listen") return listen_line(n, error);
    if (n.kind == "tty") return tty_line(n.target, n.utf8, error);
    // What remains is stdio, since line_parse refuses unknown kinds. A new kind needs its branch
    // above as well as its name there, or it would end up here.
    return stdio_line(0, 1, n.utf8);
}

}  // namespace bc
