// Files by handle: create (also only when new), open with sharing modes, close, read, write,
// seek, delete, rename, attributes, file time and byte-range locks.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

// Sharing is kept in read locks on marker bytes far beyond any DOS offset
// (DOS positions are 32-bit). Every opener holds the markers of its access
// and of what it denies; an open checks the others' markers under a gate.
constexpr off_t MARK_BASE = 0x7FFF00000000LL;
constexpr off_t MARK_READER = MARK_BASE + 0;
constexpr off_t MARK_WRITER = MARK_BASE + 1;
constexpr off_t MARK_DENY_READ = MARK_BASE + 2;
constexpr off_t MARK_DENY_WRITE = MARK_BASE + 3;
constexpr off_t MARK_GATE = MARK_BASE + 8;

void fail(Regs& r, std::uint16_t code) {
    r.ax = code;
    r.set_carry(true);
}

// A host call on the file failed with err: DOS's error, and the host's
// reason kept for the sysop.
void fail_host(Regs& r, int err, const std::string& host_path) {
    dos_note_fault(host_path, err);
    fail(r, dos_error_from_errno(err));
}

DosState& dst() { return pf().dos; }

DosHandle* handle_of(std::uint16_t h) { return dst().files.open_handle(h); }

// A lock request on bytes [start, start + len) from the file's start
// (l_pid 0, as open-file-description locks want it).
struct flock region(short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    return fl;
}

bool lock_op(int fd, int cmd, short type, off_t start, off_t len) {
    struct flock fl = region(type, start, len);
    return sys_fcntl_lock(fd, cmd, &fl) == 0;
}

// True when another open file description holds a lock that conflicts with
// `type` somewhere in the region.
bool others_lock(int fd, short type, off_t start, off_t len) {
    struct flock fl = region(type, start, len);
    if (sys_fcntl_lock(fd, F_OFD_GETLK, &fl) != 0) return false;  // no locking here: nothing conflicts
    return fl.l_type != F_UNLCK;
}

// Checks the sharing of a new opener against the others and takes its
// markers. False on a sharing violation.
bool claim_sharing(const DosHandle& h, DosShare share) {
    bool want_read = dos_reads(h.access);
    bool want_write = dos_writes(h.access);
    bool deny_read = share == DosShare::deny_all || share == DosShare::deny_read;
    bool deny_write = share == DosShare::deny_all || share == DosShare::deny_write;
    bool gated = h.host_writable && lock_op(h.fd.get(), F_OFD_SETLKW, F_WRLCK, MARK_GATE, 1);
    bool ok = !((want_read && others_lock(h.fd.get(), F_WRLCK, MARK_DENY_READ, 1)) ||
                (want_write && others_lock(h.fd.get(), F_WRLCK, MARK_DENY_WRITE, 1)) ||
                (deny_read && others_lock(h.fd.get(), F_WRLCK, MARK_READER, 1)) ||
                (deny_write && others_lock(h.fd.get(), F_WRLCK, MARK_WRITER, 1)));
    if (ok && h.host_readable) {
        if (want_read) lock_op(h.fd.get(), F_OFD_SETLK, F_RDLCK, MARK_READER, 1);
        if (want_write) lock_op(h.fd.get(), F_OFD_SETLK, F_RDLCK, MARK_WRITER, 1);
        if (deny_read) lock_op(h.fd.get(), F_OFD_SETLK, F_RDLCK, MARK_DENY_READ, 1);
        if (deny_write) lock_op(h.fd.get(), F_OFD_SETLK, F_RDLCK, MARK_DENY_WRITE, 1);
    }
    if (gated) lock_op(h.fd.get(), F_OFD_SETLK, F_UNLCK, MARK_GATE, 1);
    return ok;
}

// Opens the host file for a DOS access mode: read-write whenever the host
// allows it (so that locks work), else as little as the access needs.
int host_open(const std::string& path, DosAccess access, int extra, DosHandle& h, int& err) {
    int fd = sys_open(path.c_str(), O_RDWR | O_CLOEXEC | extra, 0666);
    if (fd >= 0) {
        h.host_readable = h.host_writable = true;
        return fd;
    }
    err = errno;
    if ((err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY) && access != DosAccess::read_write) {
        bool reading = access == DosAccess::read;
        fd = sys_open(path.c_str(), (reading ? O_RDONLY : O_WRONLY) | O_CLOEXEC | extra, 0666);
        if (fd >= 0) {
            h.host_readable = reading;
            h.host_writable = !reading;
            return fd;
        }
        err = errno;
    }
    return -1;
}

// Opens host_path into a free handle with the given access and sharing
// (created if missing and cut to length 0 when truncate). Returns the
// handle, or -1 with the DOS error set in r.
int open_into_handle(Regs& r, const std::string& host_path, DosAccess access, DosShare share, bool truncate,
                     bool exclusive = false) {
    int slot = dst().files.free_slot();
    if (slot < 0) {
        fail(r, DOSERR_TOO_MANY_OPEN_FILES);
        return -1;
    }
    DosHandle h;
    h.access = access;
    int err = 0;
    h.fd.reset(host_open(host_path, access, exclusive ? O_CREAT | O_EXCL : truncate ? O_CREAT : 0, h, err));
    if (!h.fd.valid()) {
        if (exclusive && err == EEXIST) {
            fail(r, DOSERR_FILE_EXISTS);
        } else {
            fail_host(r, err, host_path);
        }
        return -1;
    }
    if (!claim_sharing(h, share)) {
        sys_close(h.fd.release());
        fail(r, DOSERR_SHARING_VIOLATION);
        return -1;
    }
    if (truncate && sys_ftruncate(h.fd.get(), 0) != 0) {
        int e = errno;
        sys_close(h.fd.release());
        fail_host(r, e, host_path);
        return -1;
    }
    h.used = true;
    h.host_path = host_path;
    dst().files[slot] = std::move(h);
    r.ax = static_cast<std::uint16_t>(slot);
    return slot;
}

// Moves CX bytes between the file and buf in as many host calls as it
// takes; AX gets the count moved. A failure before anything moved is the
// call's error, a later one (or a full disk) a short count; either way
// the host's reason is kept.
void transfer(Regs& r, const DosHandle& h, unsigned char* buf, bool writing) {
    int fd = h.fd.get();
    std::size_t done = 0;
    while (done < r.cx) {
        ssize_t n = writing ? sys_write(fd, buf + done, r.cx - done) : sys_read(fd, buf + done, r.cx - done);
        if (n < 0) {
            int e = errno;
            dos_note_fault(h.host_path, e);
            if (writing && (e == ENOSPC || e == EDQUOT || e == EFBIG)) break;
            if (done == 0) return fail(r, dos_error_from_errno(e));
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    r.ax = static_cast<std::uint16_t>(done);
}

void do_create(Regs& r) {
    DosResolved p = dos_resolve(dos_path_at(FarPtr{r.ds, r.dx}));
    if (p.error) return fail(r, p.error);
    if (p.wild || p.given.empty() || p.given == "." || p.given == "..") return fail(r, DOSERR_PATH_NOT_FOUND);
    if (p.is_dir) return fail(r, DOSERR_ACCESS_DENIED);
    std::string path = p.exists ? p.host : (p.parent == "/" ? "" : p.parent) + "/" + p.given;
    open_into_handle(r, path, DosAccess::read_write, DosShare::compatibility, true);
}

// 5Bh: like 3Ch, but a file that exists already is left alone (error
// 80): of two that make a file at once, one makes it and one is told.
void do_create_new(Regs& r) {
    DosResolved p = dos_resolve(dos_path_at(FarPtr{r.ds, r.dx}));
    if (p.error) return fail(r, p.error);
    if (p.wild || p.given.empty() || p.given == "." || p.given == "..") return fail(r, DOSERR_PATH_NOT_FOUND);
    if (p.exists) return fail(r, DOSERR_FILE_EXISTS);
    std::string path = (p.parent == "/" ? "" : p.parent) + "/" + p.given;
    open_into_handle(r, path, DosAccess::read_write, DosShare::compatibility, false, true);
}

void do_open(Regs& r) {
    std::uint8_t access = r.al() & 0x07;
    std::uint8_t share = (r.al() >> 4) & 0x07;
    if (access > static_cast<std::uint8_t>(DosAccess::read_write) ||
        share > static_cast<std::uint8_t>(DosShare::deny_none))
        return fail(r, DOSERR_INVALID_ACCESS);
    DosResolved p = dos_resolve(dos_path_at(FarPtr{r.ds, r.dx}));
    if (p.error) return fail(r, p.error);
    if (p.wild || !p.exists) return fail(r, DOSERR_FILE_NOT_FOUND);
    if (p.is_dir) return fail(r, DOSERR_ACCESS_DENIED);
    open_into_handle(r, p.host, static_cast<DosAccess>(access), static_cast<DosShare>(share), false);
}

void do_close(Regs& r) {
    DosHandle* h = handle_of(r.bx);
    if (!h) return fail(r, DOSERR_INVALID_HANDLE);
    if (!h->fresh.empty()) {
        sys_unlink(h->fresh.c_str());
        dos_forget_listings();
    }
    if (h->fd.valid()) sys_close(h->fd.release());
    *h = DosHandle{};
}

void do_read(Regs& r) {
    DosHandle* h = handle_of(r.bx);
    if (!h) return fail(r, DOSERR_INVALID_HANDLE);
    if (h->device || r.cx == 0) {
        r.ax = 0;
        return;
    }
    if (!dos_reads(h->access) || !h->host_readable) return fail(r, DOSERR_ACCESS_DENIED);
    auto* buf = static_cast<unsigned char*>(far_resolve(FarPtr{r.ds, r.dx}));
    if (!buf) return fail(r, DOSERR_ACCESS_DENIED);
    off_t pos = sys_lseek(h->fd.get(), 0, SEEK_CUR);
    if (pos >= 0 && others_lock(h->fd.get(), F_RDLCK, pos, r.cx)) return fail(r, DOSERR_ACCESS_DENIED);
    transfer(r, *h, buf, false);
}

void do_write(Regs& r) {
    DosHandle* h = handle_of(r.bx);
    if (!h) return fail(r, DOSERR_INVALID_HANDLE);
    if (h->device) {
        r.ax = r.cx;
        return;
    }
    if (!dos_writes(h->access) || !h->host_writable) return fail(r, DOSERR_ACCESS_DENIED);
    off_t pos = sys_lseek(h->fd.get(), 0, SEEK_CUR);
    if (pos < 0) return fail_host(r, errno, h->host_path);
    if (r.cx == 0) {
        // A write of nothing sets the file's size to the position.
        if (sys_ftruncate(h->fd.get(), pos) != 0) return fail_host(r, errno, h->host_path);
        r.ax = 0;
        return;
    }
    auto* buf = static_cast<unsigned char*>(far_resolve(FarPtr{r.ds, r.dx}));
    if (!buf) return fail(r, DOSERR_ACCESS_DENIED);
    if (others_lock(h->fd.get(), F_WRLCK, pos, r.cx)) {
        dos_note_fault(h->host_path, std::string("locked by another process"));
        return fail(r, DOSERR_ACCESS_DENIED);
    }
    transfer(r, *h, buf, true);
}

void do_seek(Regs& r) {
    DosHandle* h = handle_of(r.bx);
    if (!h) return fail(r, DOSERR_INVALID_HANDLE);
    std::uint8_t method = r.al();
    if (method > 2) return fail(r, DOSERR_INVALID_FUNCTION);
    std::uint32_t raw = (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
    if (h->device) {
        r.ax = 0;
        r.dx = 0;
        return;
    }
    off_t off = method == 0 ? static_cast<off_t>(raw) : static_cast<off_t>(static_cast<std::int32_t>(raw));
    off_t pos = sys_lseek(h->fd.get(), off, method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END);
    if (pos < 0) {
        int e = errno;
        dos_note_fault(h->host_path, e);
        return fail(r, e == EINVAL ? std::uint16_t(DOSERR_SEEK) : dos_error_from_errno(e));
    }
    auto p32 = static_cast<std::uint32_t>(pos);
    r.ax = static_cast<std::uint16_t>(p32 & 0xFFFF);
    r.dx = static_cast<std::uint16_t>(p32 >> 16);
}

void do_delete(Regs& r) {
    DosResolved p = dos_resolve(dos_path_at(FarPtr{r.ds, r.dx}));
    if (p.error) return fail(r, p.error);
    if (p.wild || !p.exists) return fail(r, DOSERR_FILE_NOT_FOUND);
    if (p.is_dir) return fail(r, DOSERR_ACCESS_DENIED);
    struct stat st {};
    if (sys_stat(p.host.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) return fail(r, DOSERR_ACCESS_DENIED);
    dos_forget_listings();
    if (sys_unlink(p.host.c_str()) != 0) return fail_host(r, errno, p.host);
}

void do_rename(Regs& r) {
    DosResolved from = dos_resolve(dos_path_at(FarPtr{r.ds, r.dx}));
    if (from.error) return fail(r, from.error);
    if (from.wild || !from.exists) return fail(r, DOSERR_FILE_NOT_FOUND);
    DosResolved to = dos_resolve(dos_path_at(FarPtr{r.es, r.di}));
    if (to.error) return fail(r, to.error);
    if (to.wild || to.given.empty() || to.given == "." || to.given == "..") return fail(r, DOSERR_PATH_NOT_FOUND);
    // AL = 01h (ours, not DOS's): an existing file is replaced in one step.
    bool replace = r.al() == 0x01 && to.exists && !to.is_dir;
    if (to.exists && !replace) {
        struct stat a {}, b {};
        bool same = sys_stat(from.host.c_str(), &a) == 0 && sys_stat(to.host.c_str(), &b) == 0 &&
                    a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        if (!same) return fail(r, DOSERR_ACCESS_DENIED);
    }
    // A replaced file keeps the name it has on the host.
    std::string target = replace ? to.host : (to.parent == "/" ? "" : to.parent) + "/" + to.given;
    dos_forget_listings();
    if (sys_rename(from.host.c_str(), target.c_str()) != 0) return fail_host(r, errno, target);
    if (from.is_dir) dos_forget_folders();  // paths through it lead elsewhere now
}

std::uint8_t attributes_of(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return DOSATTR_DIRECTORY;
    return static_cast<std::uint8_t>(DOSATTR_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : DOSATTR_READONLY));
}

void do_attributes(Regs& r) {
    if (r.al() != 0) return fail(r, DOSERR_ACCESS_DENIED);  // the host keeps its own permissions
    DosResolved p = dos_resolve(dos_path_at(FarPtr{r.ds, r.dx}));
    if (p.error) return fail(r, p.error);
    if (p.wild || !p.exists) return fail(r, DOSERR_FILE_NOT_FOUND);
    struct stat st = p.st;
    if (!p.stat_known && sys_stat(p.host.c_str(), &st) != 0) return fail(r, dos_error_from_errno(errno));
    r.cx = attributes_of(st);
}

void do_file_time(Regs& r) {
    DosHandle* h = handle_of(r.bx);
    if (!h) return fail(r, DOSERR_INVALID_HANDLE);
    if (r.al() != 0) return fail(r, DOSERR_INVALID_FUNCTION);
    struct stat st {};
    if (h->device || sys_fstat(h->fd.get(), &st) != 0) {
        r.cx = 0;
        r.dx = 0;
        return;
    }
    dos_time_stamp(st.st_mtime, r.cx, r.dx);
}

void do_lock(Regs& r) {
    DosHandle* h = handle_of(r.bx);
    if (!h) return fail(r, DOSERR_INVALID_HANDLE);
    if (r.al() > 1 || h->device) return fail(r, DOSERR_INVALID_FUNCTION);
    std::uint32_t off = (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
    std::uint32_t len = (static_cast<std::uint32_t>(r.si) << 16) | r.di;
    auto& mine = h->locks;
    if (r.al() == 1) {
        for (auto it = mine.begin(); it != mine.end(); ++it) {
            if (it->first == off && it->second == len) {
                if (len) lock_op(h->fd.get(), F_OFD_SETLK, F_UNLCK, off, len);
                mine.erase(it);
                return;
            }
        }
        return fail(r, DOSERR_LOCK_VIOLATION);
    }
    std::uint64_t end = std::uint64_t(off) + len;
    for (const auto& l : mine) {
        std::uint64_t lend = std::uint64_t(l.first) + l.second;
        bool overlap = len && l.second && off < lend && l.first < end;
        if (overlap || (l.first == off && l.second == len)) return fail(r, DOSERR_LOCK_VIOLATION);
    }
    if (len) {
        // A handle the host opened for reading only can hold read locks only.
        short type = h->host_writable ? F_WRLCK : F_RDLCK;
        struct flock fl = region(type, off, len);
        if (sys_fcntl_lock(h->fd.get(), F_OFD_SETLK, &fl) != 0) {
            int e = errno;
            if (e == EAGAIN || e == EACCES) return fail(r, DOSERR_LOCK_VIOLATION);
            if (e == ENOLCK || e == EINVAL || e == EOPNOTSUPP) return fail(r, DOSERR_INVALID_FUNCTION);
            return fail(r, dos_error_from_errno(e));
        }
    }
    mine.emplace_back(off, len);
}

}  // namespace

void dos_time_stamp(std::int64_t host_time, std::uint16_t& time, std::uint16_t& date) {
    time_t t = static_cast<time_t>(host_time);
    struct tm tm {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        time = 0;
        date = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    if (year > 2107) year = 2107;
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
    date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

void dos_note_fault(const std::string& host_path, int err) {
    std::string reason = std::strerror(err);
    // In a sentence: "no space left on device".
    if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason[1] >= 'A' && reason[1] <= 'Z'))
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    dos_note_fault(host_path, std::move(reason));
}

void dos_note_fault(const std::string& host_path, std::string reason) {
    DosState& d = dst();
    d.fault_path = host_path;
    d.fault_reason = std::move(reason);
}

void dos_clear_fault() {
    DosState& d = dst();
    d.fault_path.clear();
    d.fault_reason.clear();
}

HostFault dos_host_fault() {
    const DosState& d = dst();
    return HostFault{d.fault_path, d.fault_reason};
}

void dos_file_service(Regs& r) {
    switch (r.ah()) {
    case 0x3C: do_create(r); break;
    case 0x3D: do_open(r); break;
    case 0x3E: do_close(r); break;
    case 0x3F: do_read(r); break;
    case 0x40: do_write(r); break;
    case 0x41: do_delete(r); break;
    case 0x42: do_seek(r); break;
    case 0x43: do_attributes(r); break;
    case 0x56: do_rename(r); break;
    case 0x57: do_file_time(r); break;
    case 0x5B: do_create_new(r); break;
    case 0x5C: do_lock(r); break;
    default: fail(r, DOSERR_INVALID_FUNCTION); break;
    }
}

// ---- the handle table -----------------------------------------------------------

DosHandleTable::DosHandleTable() {
    for (int i = 0; i < DOS_FIRST_FILE_HANDLE; ++i) {
        h_[i].used = true;
        h_[i].device = true;
        h_[i].access = DosAccess::read_write;
    }
}

DosHandle* DosHandleTable::open_handle(std::uint16_t h) {
    if (h >= DOS_MAX_HANDLES) return nullptr;
    return h_[h].used ? &h_[h] : nullptr;
}

int DosHandleTable::free_slot() const {
    for (int i = 0; i < DOS_MAX_HANDLES; ++i)
        if (!h_[i].used) return i;
    return -1;
}

void DosHandleTable::close_all() {
    for (auto& h : h_)
        if (!h.device) h = DosHandle{};
}

}  // namespace bc
