// DOS paths on the host: drives, separators, case-insensitive names.
#include <sys/statfs.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Splits a host path into its components ("." and ".." worked out).
std::vector<std::string> split_host(const std::string& p) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string c = p.substr(i, j - i);
        if (c == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!c.empty() && c != ".") {
            out.push_back(c);
        }
        i = j + 1;
    }
    return out;
}

std::string join_host(const std::vector<std::string>& comps, std::size_t n) {
    if (n == 0) return "/";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += '/';
        s += comps[i];
    }
    return s;
}

std::string normalize_host(const std::string& p) {
    auto c = split_host(p);
    return join_host(c, c.size());
}

// The host folder of a mapped drive, worked out from its variable; empty
// when unmapped. `exact` is false when the folder could not be looked up.
std::string find_drive_root(char letter, bool& exact) {
    exact = true;
    std::string v = dos_env(std::string("BELLCOTE_DRIVE_") + letter);
    if (v.empty()) return {};
    char buf[PATH_MAX + 1];
    if (::realpath(v.c_str(), buf)) return normalize_host(buf);
    exact = false;
    if (v[0] != '/') v = dos_current_host_dir() + "/" + v;
    return normalize_host(v);
}

// The drives' folders, read again when the environment or the current
// folder changed; a folder not there when it was looked for is looked
// for again.
DosPathCache& drives() {
    DosPathCache& c = pf().dos.paths;
    const std::string& cwd = dos_current_host_dir();
    bool fresh = !c.drives_known || c.env_changes != dos_env_changes() || c.cwd != cwd;
    for (int i = 0; i < 26; ++i) {
        if (!fresh && c.drive_exact[i]) continue;
        bool exact = true;
        c.drive_root[i] = find_drive_root(static_cast<char>('A' + i), exact);
        c.drive_exact[i] = exact;
    }
    if (fresh) {
        c.drives_known = true;
        c.env_changes = dos_env_changes();
        c.cwd = cwd;
    }
    return c;
}

// The host folder of a mapped drive, or empty.
const std::string& drive_root(char letter) {
    static const std::string none;
    return letter >= 'A' && letter <= 'Z' ? drives().drive_root[letter - 'A'] : none;
}

bool inside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The drive whose folder holds the host path (the deepest mapped one), or
// C with the host root.
char drive_of(const std::string& host, std::string& root) {
    const DosPathCache& c = drives();
    int best = -1;
    for (int i = 0; i < 26; ++i) {
        const std::string& r = c.drive_root[i];
        if (r.empty() || !inside(host, r)) continue;
        if (best < 0 || r.size() > c.drive_root[best].size()) best = i;
    }
    if (best < 0) {
        root = "/";
        return 'C';
    }
    root = c.drive_root[best];
    return static_cast<char>('A' + best);
}

std::string upper_name(std::string_view n) {
    std::string u(n);
    for (char& c : u) c = upper(c);
    return u;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Filesystems whose folder times change with every entry made, renamed or
// removed, whoever does it; a network filesystem's may lag behind another
// machine's change, so its folders are read every time.
bool times_follow_entries(const std::string& dir) {
    struct statfs fs {};
    if (sys_statfs(dir.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x794C7630:  // overlay
    case 0x4D44:      // vfat
    case 0x2011BAB0:  // exfat
        return true;
    default: return false;
    }
}

// A listing is kept only when the folder's last change is older than a few
// timestamp ticks: a change made in the same tick as the reading would
// leave its times as they were. A time on whole milliseconds comes from a
// filesystem with coarse times (FAT: 2 s).
bool settled(const timespec& changed) {
    timespec now{};
    if (sys_clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    const std::int64_t guard_ns = changed.tv_nsec % 1000000 == 0 ? 3000000000LL : 50000000LL;
    const std::int64_t age = (static_cast<std::int64_t>(now.tv_sec) - changed.tv_sec) * 1000000000LL +
                             (now.tv_nsec - changed.tv_nsec);
    return age > guard_ns;
}

// The folder's names, read again unless the folder is the one its kept
// listing was read from and unchanged since. Null when it cannot be read;
// `gone` when it is not there.
const std::unordered_map<std::string, std::string>* names_in(const std::string& dir, bool& gone,
                                                             DosListing& scratch) {
    auto& kept = pf().dos.paths.listings;
    struct stat st {};
    if (sys_stat(dir.c_str(), &st) != 0) {
        gone = errno == ENOENT || errno == ENOTDIR;
        kept.erase(dir);
        return nullptr;
    }
    if (auto it = kept.find(dir); it != kept.end()) {
        const DosListing& l = it->second;
        if (l.dev == st.st_dev && l.ino == st.st_ino && same_time(l.mtime, st.st_mtim) &&
            same_time(l.ctime, st.st_ctim))
            return &l.names;
        kept.erase(it);
    }
    DIR* d = sys_opendir(dir.c_str());
    if (!d) {
        gone = errno == ENOENT || errno == ENOTDIR;
        return nullptr;
    }
    DosListing l;
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    while (struct dirent* e = sys_readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        auto [it, made] = l.names.try_emplace(upper_name(n), n);
        if (!made && n < std::string_view(it->second)) it->second = std::string(n);
    }
    sys_closedir(d);
    // The times were taken before the reading: a change during it shows.
    if (settled(st.st_ctim) && times_follow_entries(dir))
        return &kept.insert_or_assign(dir, std::move(l)).first->second.names;
    scratch = std::move(l);
    return &scratch.names;
}

// Finds `name` in the folder: exact match first, then the byte-wise
// smallest case-insensitive match. Sets the found name and its kind;
// `gone` when the folder itself is not there.
bool lookup(const std::string& dir, const std::string& name, std::string& found, struct stat& st, bool& gone) {
    std::string base = dir == "/" ? "" : dir;
    if (sys_stat((base + "/" + name).c_str(), &st) == 0) {
        found = name;
        return true;
    }
    DosListing scratch;
    const auto* names = names_in(dir, gone, scratch);
    if (!names) return false;
    auto it = names->find(upper_name(name));
    if (it == names->end() || sys_stat((base + "/" + it->second).c_str(), &st) != 0) return false;
    found = it->second;
    return true;
}

bool has_wild(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A DOS name longer than 8.3 stands for its first eight characters and
// the first three of its extension, as DOS reads it.
std::string cut_to_8_3(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string out(name.substr(0, dot).substr(0, 8));
    if (dot != std::string_view::npos) out += "." + std::string(name.substr(dot + 1).substr(0, 3));
    return out;
}

// A name of a DOS path: as given first (the host may hold longer names),
// then as DOS reads it. Names in a host path are taken as given.
bool lookup_name(const std::string& dir, const std::string& name, bool dos_name, std::string& found,
                 struct stat& st, bool& gone) {
    if (lookup(dir, name, found, st, gone)) return true;
    if (!dos_name || gone) return false;
    std::string cut = cut_to_8_3(name);
    return cut != name && lookup(dir, cut, found, st, gone);
}

// Where a folder on a path's way is kept: the folder it is looked up in,
// the name as given and whether it is a DOS name.
std::string folder_key(const std::string& dir, const std::string& name, bool dos_name) {
    std::string key = dir;
    key += '/';
    key += name;
    key += dos_name ? '\1' : '\2';
    return key;
}

}  // namespace

std::string dos_current_host_dir() {
    DosState& d = pf().dos;
    if (d.cwd.empty()) {
        std::string c;
        d.cwd = sys_getcwd(c) ? normalize_host(c) : "/";
    }
    return d.cwd;
}

namespace {

// The walk of dos_resolve. `stale` tells that it missed through a folder
// it kept, which may have gone since.
DosResolved resolve(std::string_view dos_path, bool& stale) {
    DosResolved res;
    std::unordered_map<std::string, std::string>& kept = pf().dos.paths.folders;
    std::string p(dos_path);
    for (char& c : p)
        if (c == '/') c = '\\';

    std::string cwd = dos_current_host_dir();
    std::string cur_root;
    char cur_drive = drive_of(cwd, cur_root);

    // The starting folder and the root that ".." stops at.
    std::string root, base;
    char drive = cur_drive;
    std::string rest = p;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        drive = upper(p[0]);
        rest = p.substr(2);
        root = drive_root(drive);
        if (root.empty()) {
            // Unmapped: the letter is dropped and the host root taken.
            drive = 'C';
            root = "/";
        }
        if (drive == cur_drive && root == cur_root) {
            base = cwd;
        } else {
            const std::string& remembered = pf().dos.drive_cwd[drive - 'A'];
            base = (!remembered.empty() && inside(remembered, root)) ? remembered : root;
        }
    } else if (!p.empty() && dos_path[0] == '/') {
        // A host path (a Linux path in a file or on the command line): from
        // the host's root whatever the current drive, on the drive that
        // holds it.
        root = "/";
        base = "/";
        std::string ignored;
        drive = drive_of(normalize_host(std::string(dos_path)), ignored);
    } else {
        root = cur_root;
        base = cwd;
    }
    res.drive = drive;
    const bool dos_names = p.empty() || dos_path[0] != '/';
    if (!rest.empty() && rest[0] == '\\') base = root;

    std::vector<std::string> comps = split_host(base);
    const std::size_t floor = split_host(root).size();

    // The components to walk.
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t j = rest.find('\\', i);
        if (j == std::string::npos) j = rest.size();
        std::string c = rest.substr(i, j - i);
        if (!c.empty()) parts.push_back(c);
        i = j + 1;
    }

    res.exists = true;
    res.is_dir = true;
    res.given.clear();
    bool through_kept = false;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string& c = parts[k];
        bool last = k + 1 == parts.size();
        if (c == "." || c == "..") {
            if (c == ".." && comps.size() > floor) comps.pop_back();
            if (last) {
                res.given = c;
                res.exists = true;
                res.is_dir = true;
            }
            continue;
        }
        std::string dir = join_host(comps, comps.size());
        if (last) {
            res.given = c;
            res.parent = dir;
            res.wild = has_wild(c);
            std::string found;
            bool gone = false;
            if (!res.wild && lookup_name(dir, c, dos_names, found, res.st, gone)) {
                comps.push_back(found);
                res.exists = true;
                res.is_dir = S_ISDIR(res.st.st_mode);
                res.stat_known = true;
            } else {
                comps.push_back(c);
                res.exists = false;
                res.is_dir = false;
                stale = stale || (gone && through_kept);
            }
            break;
        }
        std::string key = folder_key(dir, c, dos_names);
        if (auto it = kept.find(key); it != kept.end()) {
            comps.push_back(it->second);
            through_kept = true;
            continue;
        }
        std::string found;
        struct stat st {};
        bool gone = false;
        if (has_wild(c) || !lookup_name(dir, c, dos_names, found, st, gone) || !S_ISDIR(st.st_mode)) {
            stale = stale || (gone && through_kept);
            res.error = DOSERR_PATH_NOT_FOUND;
            res.exists = false;
            res.is_dir = false;
            // What was looked for, for messages: the rest as given.
            for (std::size_t m = k; m < parts.size(); ++m) comps.push_back(parts[m]);
            res.host = join_host(comps, comps.size());
            return res;
        }
        kept.emplace(std::move(key), found);
        comps.push_back(found);
    }
    res.host = join_host(comps, comps.size());
    if (res.parent.empty()) res.parent = comps.empty() ? "/" : join_host(comps, comps.size() - 1);
    return res;
}

}  // namespace

DosResolved dos_resolve(std::string_view dos_path) {
    bool stale = false;
    DosResolved res = resolve(dos_path, stale);
    if (!stale) return res;
    // A folder kept from an earlier path is gone or renamed: every folder
    // is looked up again.
    dos_forget_folders();
    return resolve(dos_path, stale);
}

void dos_forget_folders() { pf().dos.paths.folders.clear(); }

void dos_forget_listings() { pf().dos.paths.listings.clear(); }

std::string dos_path_at(FarPtr p) {
    const char* s = static_cast<const char*>(far_resolve(p));
    if (!s) return {};
    std::size_t n = 0;
    while (n < 128 && s[n] != 0) ++n;  // DOS paths are short
    return std::string(s, n);
}

namespace {

// A DOS file name as dos_same_file compares it: resolved once, and the
// host's identity of the file (or, for one not made yet, of its folder).
struct FileIdentity {
    bool file = false;  // a name that can be made: no missing folder, no wildcard, no folder
    bool exists = false;
    std::string given;
    std::string host;  // compared when the host cannot tell
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

FileIdentity identity_of(std::string_view name) {
    FileIdentity id;
    if (name.empty()) return id;
    DosResolved r = dos_resolve(name);
    if (r.error || r.wild || r.is_dir) return id;
    id.file = true;
    id.exists = r.exists;
    id.given = r.given;
    id.host = r.exists ? r.host : r.parent;
    struct stat st {};
    if (sys_stat(id.host.c_str(), &st) == 0) {
        id.known = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

bool same_place(const FileIdentity& a, const FileIdentity& b) {
    if (a.known && b.known) return a.dev == b.dev && a.ino == b.ino;
    return a.host == b.host;
}

bool one_file(const FileIdentity& a, const FileIdentity& b) {
    // A name that cannot be made is no file at all.
    if (!a.file || !b.file) return false;
    if (a.exists != b.exists) return false;
    if (a.exists) return same_place(a, b);
    return same_ignoring_case(a.given, b.given) && same_place(a, b);
}

}  // namespace

bool dos_same_file(std::string_view a, std::string_view b) { return one_file(identity_of(a), identity_of(b)); }

bool dos_same_files(const std::vector<std::string_view>& names, std::size_t& first, std::size_t& second) {
    std::vector<FileIdentity> ids;
    ids.reserve(names.size());
    for (std::string_view n : names) ids.push_back(identity_of(n));
    for (std::size_t i = 0; i < ids.size(); ++i)
        for (std::size_t j = i + 1; j < ids.size(); ++j)
            if (one_file(ids[i], ids[j])) {
                first = i;
                second = j;
                return true;
            }
    return false;
}

std::string dos_host_to_dos(const std::string& host_path) {
    std::string p = host_path;
    if (p.empty() || p[0] != '/') p = dos_current_host_dir() + "/" + p;
    p = normalize_host(p);
    std::string root;
    char drive = drive_of(p, root);
    std::string rest = root == "/" ? p : p.substr(root.size());
    std::string out;
    out += drive;
    out += ':';
    for (char c : rest) out += c == '/' ? '\\' : upper(c);
    if (out.size() == 2) out += '\\';
    return out;
}

std::string dos_form_of_host_arg(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '/') return arg;
    char buf[PATH_MAX + 1];
    std::string folder, name, given_folder;
    struct stat st {};
    if (sys_stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!::realpath(arg.c_str(), buf)) return arg;
        folder = buf;
        given_folder = normalize_host(arg);
    } else {
        std::string norm = normalize_host(arg);
        std::size_t slash = norm.rfind('/');
        std::string parent = slash == 0 ? "/" : norm.substr(0, slash);
        if (!::realpath(parent.c_str(), buf)) return arg;
        folder = buf;
        given_folder = parent;
        name = norm.substr(slash + 1);
    }
    std::string full = folder == "/" ? "/" + name : (name.empty() ? folder : folder + "/" + name);
    std::string root;
    drive_of(folder, root);
    if (root == "/" && folder != "/") {
        // No drive holds it yet: the first free letter from D on gets its folder.
        for (char l = 'D'; l <= 'Z'; ++l) {
            std::string var = std::string("BELLCOTE_DRIVE_") + l;
            if (dos_env_set(var)) continue;
            host_env_put(var, folder);
            pf().dos.made_drive[l - 'A'] = given_folder;
            break;
        }
    }
    std::string dos = dos_host_to_dos(full);
    pf().dos.given_paths.emplace_back(dos, arg);
    return dos;
}

std::string dos_shown_path(std::string_view dos_path) {
    const DosState& d = pf().dos;
    for (const auto& [dos, given] : d.given_paths)
        if (same_ignoring_case(dos, dos_path)) return given;
    if (dos_path.size() < 2 || dos_path[1] != ':') return std::string(dos_path);
    char letter = upper(dos_path[0]);
    if (letter < 'A' || letter > 'Z' || d.made_drive[letter - 'A'].empty()) return std::string(dos_path);
    const std::string& given = d.made_drive[letter - 'A'];
    std::string root = drive_root(letter);
    DosResolved r = dos_resolve(dos_path);
    if (root.empty() || !inside(r.host, root)) return std::string(dos_path);
    // The rest as the host has it (its letter case), below the folder as given.
    std::string rest = root == "/" ? r.host : r.host.substr(root.size());
    if (given == "/") return rest.empty() ? "/" : rest;
    return given + rest;
}

std::string dos_not_found_note(const std::string& dos_path) {
    DosResolved r = dos_resolve(dos_path);
    if (r.exists && !r.error) return {};
    char letter = r.drive;
    if (dos_path.size() >= 2 && dos_path[1] == ':') letter = upper(dos_path[0]);
    // A drive the door made for a host path: the name shown is the host
    // path already, and no variable of the sysop's maps it.
    if (letter >= 'A' && letter <= 'Z' && !pf().dos.made_drive[letter - 'A'].empty()) return {};
    std::string var = std::string("BELLCOTE_DRIVE_") + letter;
    std::string note = "host path " + r.host + ", drive " + letter + ": ";
    note += drive_root(letter).empty() ? "unmapped (the host's root; " + var + " maps it)" : "by " + var;
    return note;
}

std::uint16_t dos_error_from_errno(int err) {
    switch (err) {
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: return DOSERR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: case EAGAIN: case ENOSPC: case EEXIST:
    case ENOTEMPTY: case EBUSY: case ETXTBSY:
        return DOSERR_ACCESS_DENIED;
    case EMFILE: case ENFILE: return DOSERR_TOO_MANY_OPEN_FILES;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case EXDEV: return DOSERR_NOT_SAME_DEVICE;
    case ENOMEM: return DOSERR_NOT_ENOUGH_MEMORY;
    default: return DOSERR_GENERAL_FAILURE;
    }
}

}  // namespace bc
