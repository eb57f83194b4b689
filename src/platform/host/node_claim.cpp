// The running door's claim on its node folder: a marker file of the door's
// own there, held with flock for the life of the process. The kernel lets
// go of it however the process ends, so a door that was killed leaves no
// claim behind; the board's own files are never locked for this.
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos.h"
#include "platform/host/host_state.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

constexpr char MARKER[] = ".bellcote-running";

int read_pid(int fd) {
    char buf[24] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return -1;
    int pid = 0;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        pid = pid * 10 + (buf[i] - '0');
        if (pid > 99999999) return -1;
    }
    return pid > 0 ? pid : -1;
}

}  // namespace

int host_claim_node(const std::string& dos_file) {
    DosResolved d = dos_resolve(dos_file);
    if (d.error || d.parent.empty()) return 0;
    std::string path = d.parent + (d.parent == "/" ? "" : "/") + MARKER;
    UniqueFd fd(sys_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) return 0;  // a folder the door cannot write: nothing to tell
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? read_pid(fd.get()) : 0;
    // Written over the last door's number and then cut to its own length:
    // cutting the file to nothing first frees its block, and where the
    // filesystem is mounted with discard that waits for the disk.
    std::string pid = std::to_string(::getpid()) + "\n";
    bool whole = ::pwrite(fd.get(), pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    (void)sys_ftruncate(fd.get(), whole ? static_cast<off_t>(pid.size()) : 0);
    pf().host.node_claim = std::move(fd);
    pf().host.node_claim_dir = d.parent;
    return 0;
}

}  // namespace bc
