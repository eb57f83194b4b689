// Implements `door_link.h`.
#include "sysop/door_link.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/sysop_dir.h"

namespace sysop {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds until `end`, in the form poll takes, and 0 once it has passed: a negative
// limit would make poll wait without end. Parts are cut off, so 0.9 ms left gives 0 and open gives
// up.
int ms_left(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// A folder a viewer may trust: no link, closed to other users.
bool trusted_dir(const std::string& dir, uid_t& owner) {
    // lstat looks at the name itself, so a link to a folder fails S_ISDIR. Mode 0750 passes (0750
    // & 0007 is 0), 0755 does not (5). `owner` is set only on true.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0007)) return false;
    owner = st.st_uid;
    return true;
}

// Gives 0 when the folder cannot be read, so that open then accepts a root process and no other.
uid_t owner_of_folder(const std::string& socket_path) {
    std::string dir = socket_path.substr(0, socket_path.rfind('/'));
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 ? st.st_uid : 0;
}

}  // namespace

// Bytes from 0x80 on are kept, so UTF-8 paths stay whole. The cast matters where char is signed:
// such bytes would be negative and turn into '?'.
std::string printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

bool DoorLink::open(const std::string& path, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    seen_ = DoorSeen{};
    why_.clear();
    refused_ = false;
    seen_.socket = path;
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un a {};
    // The path must fit with its closing zero, as the memcpy below copies size + 1 bytes.
    if (!fd_.valid() || path.size() >= sizeof a.sun_path) {
        why_ = path + ": no socket";
        return false;
    }
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    // A Unix socket connects at once or fails, non-blocking too, so there is no pending connect to
    // wait for.
    if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        why_ = path + ": " + std::strerror(errno);
        return false;
    }
    // The door is the folder owner's or root's; anyone else could have put
    // a socket there only if the folder let them, but a viewer checks.
    ucred cred {};
    // The kernel gives the peer's user, so this check does not rest on anything the peer says.
    socklen_t len = sizeof cred;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        (cred.uid != 0 && cred.uid != owner_of_folder(path))) {
        why_ = path + ": held by a process of " + bc::user_name_of(cred.uid) + ", not the folder's owner";
        return false;
    }
    // Both messages are needed, in either order, and may come in pieces over several reads. One
    // deadline covers them all: with a limit of 500 ms, a hello after 300 ms leaves 200 ms for the
    // status.
    bool hello = false, status = false;
    while (!(hello && status)) {
        bc::WireType t;
        std::string body;
        while (next(t, body)) {
            if (t == bc::WireType::hello) hello = bc::wire_read_hello(body, seen_.hello);
            if (t == bc::WireType::status) status = bc::wire_read_status(body, seen_.status);
            if (t == bc::WireType::refused) {
                // The door's own line, without the path; find_doors and the live view put the path
                // in front where they list refusals.
                why_ = bc::WireReader(body).text();
                refused_ = true;
                return false;
            }
        }
        if (hello && status) break;
        if (closed_ || ms_left(end) == 0 || !read_for(std::chrono::milliseconds(ms_left(end)))) {
            why_ = path + ": the door did not answer";
            return false;
        }
    }
    return true;
}

// Waits for the first bytes at most, then takes all that is there without waiting. True also when
// the peer has closed, so callers look at closed() too.
bool DoorLink::read_for(std::chrono::milliseconds limit) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char buf[65536];
    bool got = false;
    for (;;) {
        ssize_t n = ::recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            in_.append(buf, static_cast<std::size_t>(n));
            got = true;
            continue;
        }
        if (n == 0) closed_ = true;
        return got || closed_;
    }
}

// Sends the whole message, going on after a partial write. The socket does not block, so a full
// buffer is waited on for up to a second at a time. MSG_NOSIGNAL turns a closed peer into an error
// here instead of a SIGPIPE that would end the program.
bool DoorLink::send(const std::string& message) {
    std::size_t done = 0;
    while (done < message.size()) {
        ssize_t n = ::send(fd_.get(), message.data() + done, message.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_.get(), POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0) continue;
        }
        return false;
    }
    return true;
}

std::vector<DoorSeen> find_doors(std::chrono::milliseconds limit_each, std::vector<std::string>* refusals) {
    std::vector<DoorSeen> out;
    for (const std::string& dir : bc::sysop_dirs_to_look_in()) {
        uid_t owner = 0;
        if (!trusted_dir(dir, owner)) continue;
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            std::string suffix = bc::SYSOP_SOCKET_SUFFIX;
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n);
        }
        ::closedir(d);
        // readdir gives names in no set order; sorted, a folder's doors come out the same way each
        // time.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            // The link lasts for one turn of the loop; what stays is the copy of what it saw. The
            // limit is for each door, so silent ones add up.
            DoorLink link;
            if (link.open(dir + "/" + n, limit_each))
                out.push_back(link.seen());
            else if (link.refused() && refusals)
                refusals->push_back(printable(dir + "/" + n + ": " + link.why()));
        }
    }
    return out;
}

}  // namespace sysop
