// The system-call seam: every host call the platform makes for files,
// locks, directories, polling and the clock goes through these wrappers, so
// that a test can make the next calls of a kind fail or a write come up
// short. Only the rooms of src/platform/ and tests include this header.
//
// EINTR: a real EINTR is retried inside the wrapper, and so is an injected
// one (an injected EINTR therefore never reaches the caller; it proves the
// retry loop, which seam_calls() shows as one more call). Exceptions: close
// never retries (the descriptor is gone either way) and poll returns 0 (the
// wait simply ends early).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/host_state.h"

namespace bc {

int sys_open(const char* path, int flags, mode_t mode = 0);
// Closes even when a failure is injected (so nothing leaks).
int sys_close(int fd);
ssize_t sys_read(int fd, void* buf, std::size_t n);
ssize_t sys_write(int fd, const void* buf, std::size_t n);
off_t sys_lseek(int fd, off_t offset, int whence);
// fcntl for the lock commands (F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK, ...).
int sys_fcntl_lock(int fd, int cmd, struct flock* fl);
int sys_ftruncate(int fd, off_t length);
int sys_fstat(int fd, struct stat* st);
int sys_stat(const char* path, struct stat* st);
int sys_mkdir(const char* path, mode_t mode);
// access() for this process's effective user and group.
int sys_access(const char* path, int mode);
int sys_statvfs(const char* path, struct statvfs* st);
int sys_statfs(const char* path, struct statfs* st);
int sys_rename(const char* from, const char* to);
int sys_fsync(int fd);
int sys_fchmod(int fd, mode_t mode);
int sys_fchown(int fd, uid_t owner, gid_t group);
ssize_t sys_readlink(const char* path, char* buf, std::size_t n);
int sys_unlink(const char* path);
DIR* sys_opendir(const char* path);
// Null at the end of the folder (errno unchanged) or on failure (errno set).
struct dirent* sys_readdir(DIR* dir);
int sys_closedir(DIR* dir);
int sys_poll(struct pollfd* fds, nfds_t n, int timeout_ms);
int sys_clock_gettime(clockid_t clock, struct timespec* ts);
// The host's current directory; false on failure.
bool sys_getcwd(std::string& out);
pid_t sys_fork();
// Sockets: send never raises SIGPIPE (a gone peer is EPIPE).
ssize_t sys_send(int fd, const void* buf, std::size_t n, int flags);
ssize_t sys_recv(int fd, void* buf, std::size_t n, int flags);

// ---- the test seam ------------------------------------------------------------
// The next `times` calls of the kind fail with err (EACCES, ENOSPC, EINTR,
// EAGAIN, ...); err 0 lets them through, so that a later call is the one
// that fails. Injections of one kind are consumed in the order given.
void seam_fail(SysCall kind, int err, int times = 1);
// The next `times` writes transfer at most max_bytes each (a short write).
void seam_short_write(std::size_t max_bytes, int times = 1);
// Drops every pending injection.
void seam_clear();
// Calls of the kind made so far on this platform, retries included.
std::uint64_t seam_calls(SysCall kind);

}  // namespace bc
