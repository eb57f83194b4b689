// Replacing a file whole: a new file beside the one it replaces, made
// like it, flushed and renamed over it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

constexpr int MAX_LINKS = 40;        // as the host allows in one path
constexpr int NAME_ATTEMPTS = 100;   // fresh names tried before giving up

void fail(Regs& r, std::uint16_t code) {
    r.ax = code;
    r.set_carry(true);
}

std::string folder_of(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : host.substr(0, slash);
}

std::string name_in(const std::string& host) { return host.substr(host.rfind('/') + 1); }

}  // namespace

bool dos_final_target(std::string& host) {
    for (int hops = 0; hops < MAX_LINKS; ++hops) {
        char buf[PATH_MAX];
        ssize_t n = sys_readlink(host.c_str(), buf, sizeof buf);
        if (n < 0) return errno == EINVAL || errno == ENOENT;  // not a link, or not there yet
        if (static_cast<std::size_t>(n) == sizeof buf) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string link(buf, static_cast<std::size_t>(n));
        std::string dir = folder_of(host);
        host = link[0] == '/' ? link : (dir == "/" ? "" : dir) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

namespace {

// A name nobody else uses, out of DOS's sight (no 8.3 name starts with a
// dot), that tells which process writes it: ".PCBOARD.SYS.4711.1a2b3c4d".
// A kill between the write and the rename leaves it behind; a later start
// knows it for a leftover by the process being gone.
std::string leftover_prefix(const std::string& name) { return '.' + name + '.'; }

std::string fresh_name(const std::string& target, std::uint32_t n) {
    static const char HEX[] = "0123456789abcdef";
    std::string s = folder_of(target);
    if (s != "/") s += '/';
    s += leftover_prefix(name_in(target)) + std::to_string(::getpid()) + '.';
    for (int i = 28; i >= 0; i -= 4) s += HEX[(n >> i) & 0xF];
    return s;
}

// The writer's process id when `entry` is a replacement of the file named
// `name` (its prefix, a decimal pid, a dot and eight hex digits); else 0.
pid_t writer_of(std::string_view entry, const std::string& name) {
    std::string prefix = leftover_prefix(name);
    if (entry.size() <= prefix.size() + 9 || entry.compare(0, prefix.size(), prefix) != 0) return 0;
    std::string_view rest = entry.substr(prefix.size());
    std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 9 || rest.size() - dot - 1 != 8) return 0;
    pid_t pid = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return 0;
        pid = pid * 10 + (rest[i] - '0');
    }
    for (char c : rest.substr(dot + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    return pid;
}

bool process_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

std::uint32_t name_seed() {
    static std::uint32_t calls = 0;
    auto mix = static_cast<std::uint64_t>(host_monotonic_us()) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>(mix >> 32) ^ (static_cast<std::uint32_t>(::getpid()) << 16) ^ ++calls;
}

// Gives the new file what the sysop gave the old one. The owner can be
// handed over only by a privileged process; the group is kept where the
// host lets us, so that a group-writable file stays writable for the
// group. False (errno set) when the mode cannot be set.
bool made_like(int fd, const struct stat& old) {
    if (sys_fchown(fd, old.st_uid, old.st_gid) != 0) sys_fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // After the owner: a change of owner clears the set-id bits.
    return sys_fchmod(fd, old.st_mode & 07777) == 0;
}

void create_replacement(Regs& r) {
    if (r.al() != 0x01) return fail(r, DOSERR_INVALID_FUNCTION);  // DOS's own 5Ah is not here
    DosResolved p = dos_resolve(dos_path_at(FarPtr{r.ds, r.dx}));
    if (p.error) return fail(r, p.error);
    if (p.wild || p.given.empty() || p.given == "." || p.given == "..") return fail(r, DOSERR_PATH_NOT_FOUND);
    if (p.is_dir) return fail(r, DOSERR_ACCESS_DENIED);
    int slot = pf().dos.files.free_slot();
    if (slot < 0) return fail(r, DOSERR_TOO_MANY_OPEN_FILES);

    std::string target = p.host;
    if (!dos_final_target(target)) {
        dos_note_fault(p.host, errno);
        return fail(r, dos_error_from_errno(errno));
    }
    struct stat old {};
    bool had_old = sys_stat(target.c_str(), &old) == 0;
    if (had_old && !S_ISREG(old.st_mode)) return fail(r, DOSERR_ACCESS_DENIED);

    DosHandle h;
    h.fd.reset(dos_open_replacement(target, had_old ? &old : nullptr, h.fresh));
    if (!h.fd.valid()) {
        if (errno == EEXIST) return fail(r, DOSERR_ACCESS_DENIED);  // no fresh name left
        // The new file is made in the target's folder: that is where it failed.
        dos_note_fault(target, errno);
        return fail(r, dos_error_from_errno(errno));
    }
    h.used = true;
    h.access = DosAccess::read_write;
    h.host_readable = h.host_writable = true;
    h.replaces = target;
    h.host_path = target;
    pf().dos.files[slot] = std::move(h);
    r.ax = static_cast<std::uint16_t>(slot);
}

// Flushes a folder, so that a rename in it survives a crash. A folder that
// cannot be flushed leaves the rename done all the same.
void flush_folder(const std::string& dir) {
    int fd = sys_open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    sys_fsync(fd);
    sys_close(fd);
}

// Pipes and the like have nothing to flush.
bool flush_file(int fd) { return sys_fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

void commit(Regs& r) {
    DosHandle* h = pf().dos.files.open_handle(r.bx);
    if (!h) return fail(r, DOSERR_INVALID_HANDLE);
    if (h->device) return;
    bool flushed;
    if (!h->replaces.empty()) {
        flushed = dos_commit_replacement(h->fd.get(), h->fresh, h->replaces);
        h->fresh.clear();
        h->replaces.clear();
    } else {
        flushed = flush_file(h->fd.get());
    }
    if (!flushed) {
        dos_note_fault(h->host_path, errno);
        fail(r, dos_error_from_errno(errno));
    }
}

}  // namespace

int dos_open_replacement(const std::string& target, const struct stat* old, std::string& fresh) {
    dos_forget_listings();
    std::uint32_t seed = name_seed();
    for (int i = 0; i < NAME_ATTEMPTS; ++i) {
        fresh = fresh_name(target, seed + static_cast<std::uint32_t>(i) * 0x10001u);
        int fd = sys_open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Held while the file lives: a door in another process namespace,
        // which cannot see whether our process is there, sees the lock.
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (old && !made_like(fd, *old)) {
            int e = errno;
            sys_unlink(fresh.c_str());
            sys_close(fd);
            errno = e;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool dos_commit_replacement(int fd, const std::string& fresh, const std::string& target) {
    dos_forget_listings();
    bool done = flush_file(fd) && sys_rename(fresh.c_str(), target.c_str()) == 0;
    int e = errno;
    if (done) flush_folder(folder_of(target));
    else sys_unlink(fresh.c_str());
    errno = e;
    return done;
}

int dos_remove_leftovers(std::string_view dos_file) {
    DosResolved p = dos_resolve(dos_file);
    if (p.error || p.wild || p.given.empty()) return 0;
    std::string target = p.host;
    if (!dos_final_target(target)) return 0;
    std::string dir = folder_of(target), name = name_in(target);
    DIR* d = sys_opendir(dir.c_str());
    if (!d) return 0;
    std::vector<std::string> gone;
    while (struct dirent* e = sys_readdir(d))
        if (process_gone(writer_of(e->d_name, name))) gone.emplace_back(e->d_name);
    sys_closedir(d);
    int removed = 0;
    for (const std::string& entry : gone) {
        std::string path = (dir == "/" ? "" : dir) + "/" + entry;
        // Only a file nobody holds: its writer's lock went with it.
        UniqueFd fd(sys_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || sys_fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        dos_forget_listings();
        if (sys_unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

void dos_replace_service(Regs& r) {
    if (r.ah() == 0x5A) create_replacement(r);
    else commit(r);
}

}  // namespace bc
