#include "platform/host/seam.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

HostState& hs() { return pf().host; }

std::size_t idx(SysCall k) { return static_cast<std::size_t>(k); }

// Counts the call and takes its injected outcome, if any.
std::optional<SeamAction> take(SysCall k) {
    HostState& h = hs();
    ++h.seam_calls[idx(k)];
    auto& q = h.seam_queue[idx(k)];
    if (q.empty()) return std::nullopt;
    SeamAction a = q.front();
    q.pop_front();
    return a;
}

// Runs one host call with injection and the EINTR retry. `call` returns
// the host result; `failed` tells whether a result is a failure.
template <class R, class Call, class Failed>
R run(SysCall k, R fail_value, Call call, Failed failed) {
    for (;;) {
        if (auto a = take(k)) {
            if (a->err == EINTR) continue;
            if (a->err != 0) {
                errno = a->err;
                return fail_value;
            }
        }
        R r = call();
        if (failed(r) && errno == EINTR) continue;
        return r;
    }
}

bool neg(long r) { return r < 0; }

}  // namespace

int sys_open(const char* path, int flags, mode_t mode) {
    return run<int>(SysCall::Open, -1, [&] { return ::open(path, flags, mode); },
                    [](int r) { return r < 0; });
}

int sys_close(int fd) {
    auto a = take(SysCall::Close);
    int r = ::close(fd);
    if (a && a->err != 0 && a->err != EINTR) {
        errno = a->err;
        return -1;
    }
    if (r < 0 && errno == EINTR) return 0;  // closed all the same on Linux
    return r;
}

ssize_t sys_read(int fd, void* buf, std::size_t n) {
    return run<ssize_t>(SysCall::Read, -1, [&] { return ::read(fd, buf, n); },
                        [](ssize_t r) { return neg(r); });
}

ssize_t sys_write(int fd, const void* buf, std::size_t n) {
    for (;;) {
        std::size_t limit = n;
        if (auto a = take(SysCall::Write)) {
            if (a->err == EINTR) continue;
            if (a->err != 0) {
                errno = a->err;
                return -1;
            }
            if (a->short_write && a->max_bytes < limit) limit = a->max_bytes;
        }
        ssize_t r = ::write(fd, buf, limit);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

off_t sys_lseek(int fd, off_t offset, int whence) {
    return run<off_t>(SysCall::Lseek, -1, [&] { return ::lseek(fd, offset, whence); },
                      [](off_t r) { return r < 0; });
}

int sys_fcntl_lock(int fd, int cmd, struct flock* fl) {
    return run<int>(SysCall::Fcntl, -1, [&] { return ::fcntl(fd, cmd, fl); },
                    [](int r) { return r < 0; });
}

int sys_ftruncate(int fd, off_t length) {
    return run<int>(SysCall::Ftruncate, -1, [&] { return ::ftruncate(fd, length); },
                    [](int r) { return r < 0; });
}

int sys_fstat(int fd, struct stat* st) {
    return run<int>(SysCall::Fstat, -1, [&] { return ::fstat(fd, st); },
                    [](int r) { return r < 0; });
}

int sys_stat(const char* path, struct stat* st) {
    return run<int>(SysCall::Stat, -1, [&] { return ::stat(path, st); },
                    [](int r) { return r < 0; });
}

int sys_mkdir(const char* path, mode_t mode) {
    return run<int>(SysCall::Mkdir, -1, [&] { return ::mkdir(path, mode); }, [](int r) { return r < 0; });
}

int sys_access(const char* path, int mode) {
    return run<int>(SysCall::Access, -1, [&] { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); },
                    [](int r) { return r < 0; });
}

int sys_statvfs(const char* path, struct statvfs* st) {
    return run<int>(SysCall::Statvfs, -1, [&] { return ::statvfs(path, st); }, [](int r) { return r < 0; });
}

int sys_statfs(const char* path, struct statfs* st) {
    return run<int>(SysCall::Statfs, -1, [&] { return ::statfs(path, st); }, [](int r) { return r < 0; });
}

int sys_rename(const char* from, const char* to) {
    return run<int>(SysCall::Rename, -1, [&] { return ::rename(from, to); },
                    [](int r) { return r < 0; });
}

int sys_fsync(int fd) {
    return run<int>(SysCall::Fsync, -1, [&] { return ::fsync(fd); }, [](int r) { return r < 0; });
}

int sys_fchmod(int fd, mode_t mode) {
    return run<int>(SysCall::Fchmod, -1, [&] { return ::fchmod(fd, mode); }, [](int r) { return r < 0; });
}

int sys_fchown(int fd, uid_t owner, gid_t group) {
    return run<int>(SysCall::Fchown, -1, [&] { return ::fchown(fd, owner, group); },
                    [](int r) { return r < 0; });
}

ssize_t sys_readlink(const char* path, char* buf, std::size_t n) {
    return run<ssize_t>(SysCall::Readlink, -1, [&] { return ::readlink(path, buf, n); },
                        [](ssize_t r) { return r < 0; });
}

int sys_unlink(const char* path) {
    return run<int>(SysCall::Unlink, -1, [&] { return ::unlink(path); },
                    [](int r) { return r < 0; });
}

DIR* sys_opendir(const char* path) {
    return run<DIR*>(SysCall::Opendir, nullptr, [&] { return ::opendir(path); },
                     [](DIR* d) { return d == nullptr; });
}

struct dirent* sys_readdir(DIR* dir) {
    for (;;) {
        if (auto a = take(SysCall::Readdir)) {
            if (a->err == EINTR) continue;
            if (a->err != 0) {
                errno = a->err;
                return nullptr;
            }
        }
        errno = 0;
        struct dirent* e = ::readdir(dir);
        if (!e && errno == EINTR) continue;
        return e;
    }
}

int sys_closedir(DIR* dir) { return ::closedir(dir); }

int sys_poll(struct pollfd* fds, nfds_t n, int timeout_ms) {
    if (auto a = take(SysCall::Poll)) {
        if (a->err == EINTR) return 0;
        if (a->err != 0) {
            errno = a->err;
            return -1;
        }
    }
    int r = ::poll(fds, n, timeout_ms);
    if (r < 0 && errno == EINTR) return 0;
    return r;
}

int sys_clock_gettime(clockid_t clock, struct timespec* ts) {
    return run<int>(SysCall::ClockGettime, -1, [&] { return ::clock_gettime(clock, ts); },
                    [](int r) { return r < 0; });
}

bool sys_getcwd(std::string& out) {
    std::vector<char> buf(PATH_MAX + 1);
    char* r = run<char*>(SysCall::Getcwd, nullptr, [&] { return ::getcwd(buf.data(), buf.size()); },
                         [](char* p) { return p == nullptr; });
    if (!r) return false;
    out = r;
    return true;
}

pid_t sys_fork() {
    return run<pid_t>(SysCall::Fork, -1, [] { return ::fork(); }, [](pid_t p) { return p < 0; });
}

ssize_t sys_send(int fd, const void* buf, std::size_t n, int flags) {
    return run<ssize_t>(SysCall::Send, -1, [&] { return ::send(fd, buf, n, flags | MSG_NOSIGNAL); },
                        [](ssize_t r) { return neg(r); });
}

ssize_t sys_recv(int fd, void* buf, std::size_t n, int flags) {
    return run<ssize_t>(SysCall::Recv, -1, [&] { return ::recv(fd, buf, n, flags); },
                        [](ssize_t r) { return neg(r); });
}

void seam_fail(SysCall kind, int err, int times) {
    for (int i = 0; i < times; ++i) hs().seam_queue[idx(kind)].push_back(SeamAction{err, false, 0});
}

void seam_short_write(std::size_t max_bytes, int times) {
    for (int i = 0; i < times; ++i)
        hs().seam_queue[idx(SysCall::Write)].push_back(SeamAction{0, true, max_bytes});
}

void seam_clear() {
    for (auto& q : hs().seam_queue) q.clear();
}

std::uint64_t seam_calls(SysCall kind) { return hs().seam_calls[idx(kind)]; }

}  // namespace bc
