// Whether a file can be written the way the door means to write it,
// asked before the call starts so that a read-only folder or a full disk
// is named at once and not after the caller has paged.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/host/seam.h"
#include "platform/platform.h"

namespace bc {

namespace {

std::string folder_of(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : host.substr(0, slash);
}

HostFault fault(const std::string& path, int err) {
    dos_note_fault(path, err);
    HostFault f = dos_host_fault();
    dos_clear_fault();
    return f;
}

// Room for `bytes` more on the file system that holds `path`: at least one
// block, as a new file or a grown one takes. The reserved blocks count for
// a process that may use them.
bool has_room(const std::string& path, std::uint32_t bytes) {
    struct statvfs st {};
    if (sys_statvfs(path.c_str(), &st) != 0) return true;  // unknown: the write finds out
    unsigned long block = st.f_frsize ? st.f_frsize : st.f_bsize;
    if (block == 0) return true;  // the host tells nothing: let the write find out
    fsblkcnt_t free_blocks = ::geteuid() == 0 ? st.f_bfree : st.f_bavail;
    fsblkcnt_t needed = bytes / block + 1;
    bool inodes = st.f_files == 0 || st.f_favail > 0;
    return free_blocks >= needed && inodes;
}

}  // namespace

HostFault dos_write_problem(std::string_view dos_path, WriteWay way, std::uint32_t room) {
    DosResolved p = dos_resolve(dos_path);
    // Lines for a folder that is not there are not written at all.
    if (p.error) return way == WriteWay::append ? HostFault{} : fault(p.host, ENOENT);
    if (p.wild || p.is_dir) return fault(p.host, EISDIR);
    std::string target = p.host;
    if (way == WriteWay::replace && !dos_final_target(target)) return fault(p.host, errno);
    bool exists = p.exists;
    if (way == WriteWay::in_place && !exists) return fault(target, ENOENT);
    // A file is written where it is; a new one, or a replacement, is made in
    // its folder.
    bool in_folder = way == WriteWay::replace || !exists;
    std::string place = in_folder ? folder_of(target) : target;
    if (sys_access(place.c_str(), in_folder ? W_OK | X_OK : W_OK) != 0) return fault(in_folder ? target : place, errno);
    if (way != WriteWay::in_place && !has_room(place, room)) return fault(target, ENOSPC);
    return HostFault{};
}

}  // namespace bc
