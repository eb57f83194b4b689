// Implements `sysop_dir.h`.
#include "platform/host/sysop_dir.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host/seam.h"
#include "platform/platform.h"

namespace bc {

namespace {

std::string octal(mode_t m) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m & 07777));
    return buf;
}

// The default folders, in the order a door tries them.
std::vector<std::string> default_dirs() {
    std::vector<std::string> out{SYSOP_DIR_SYSTEM};
    std::string xdg = dos_env("XDG_RUNTIME_DIR");
    if (!xdg.empty() && xdg[0] == '/') out.push_back(xdg + "/bellcote");
    out.push_back("/tmp/bellcote-" + std::to_string(::geteuid()));
    return out;
}

// Makes the folder when it is missing; its mode is set whole, as the
// process's umask would take the group's bits and the set-group bit.
bool make_dir(const std::string& path, std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (sys_mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = path + ": cannot be made (" + std::strerror(errno) + ")";
        return false;
    }
    if (::chmod(path.c_str(), SYSOP_DIR_MODE) != 0) {
        why = path + ": its mode cannot be set (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool in_group(uid_t uid, gid_t primary, gid_t group) {
    if (primary == group) return true;
    passwd pw {};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return false;
    }
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}

std::string group_name_of(gid_t gid) {
    group gr {};
    group* found = nullptr;
    std::vector<char> buf(16384);
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return gr.gr_name;
    return "gid " + std::to_string(gid);
}

}  // namespace

std::string user_name_of(uid_t uid) {
    passwd pw {};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return pw.pw_name;
    return "uid " + std::to_string(uid);
}

std::string sysop_dir_problem(const std::string& path, uid_t user) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return path + ": is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return path + ": is not a folder";
    if (st.st_uid != user && st.st_uid != 0)
        return path + ": belongs to " + user_name_of(st.st_uid) + ", not to " + user_name_of(user) + " or root";
    if (st.st_mode & 0007) return path + ": other users may use it (mode " + octal(st.st_mode) + "; 2770 is meant)";
    return {};
}

SysopDirChoice sysop_dir_for_door() {
    SysopDirChoice c;
    std::string chosen = dos_env(SYSOP_DIR_VARIABLE);
    std::vector<std::string> dirs = chosen.empty() ? default_dirs() : std::vector<std::string>{chosen};
    for (const std::string& dir : dirs) {
        std::string why;
        if (!make_dir(dir, why)) {
            // The system folder needs root or a tmpfiles.d line; not having
            // it is normal, not worth a note.
            if (dir != SYSOP_DIR_SYSTEM || !chosen.empty()) c.notes.push_back(why);
            continue;
        }
        why = sysop_dir_problem(dir, ::geteuid());
        if (!why.empty()) {
            c.notes.push_back(why);
            continue;
        }
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) continue;
        c.path = dir;
        c.group = st.st_gid;
        return c;
    }
    return c;
}

std::vector<std::string> sysop_dirs_to_look_in() {
    std::string chosen = dos_env(SYSOP_DIR_VARIABLE);
    if (!chosen.empty()) return {chosen};
    std::vector<std::string> out;
    for (const std::string& dir : default_dirs()) {
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(dir);
    }
    return out;
}

std::string sysop_socket_name(const std::string& board_path, int node) {
    // FNV-1a, 64 bits: twelve hex digits of it are plenty for the boards
    // of one machine.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : board_path) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 1099511628211ull;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%012llx-%d", static_cast<unsigned long long>(h >> 16), node);
    return std::string(buf) + SYSOP_SOCKET_SUFFIX;
}

bool sysop_peer_allowed(uid_t peer_uid, gid_t peer_gid, uid_t user, gid_t folder_group, std::string& who,
                        std::string& why) {
    who = user_name_of(peer_uid);
    if (peer_uid == user || peer_uid == 0) return true;
    if (in_group(peer_uid, peer_gid, folder_group)) return true;
    why = who + " is not " + user_name_of(user) + ", root or a member of the group " + group_name_of(folder_group);
    return false;
}

}  // namespace bc
