// The dos room's part of the platform record.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos/dos_modes.h"
#include "platform/host/unique_fd.h"
#include "platform/host/zero_pages.h"
#include "platform/platform.h"

namespace bc {

constexpr int DOS_MAX_HANDLES = 20;       // the handle table of a process
constexpr int DOS_FIRST_FILE_HANDLE = 5;  // 0-4 are the standard devices

struct DosHandle {
    bool used = false;
    bool device = false;  // a standard device (0-4): reads give nothing, writes vanish
    UniqueFd fd;
    DosAccess access = DosAccess::read;
    bool host_readable = false;
    bool host_writable = false;
    // The byte-range locks this handle holds, as (offset, length).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> locks;
    // The host file, for telling the sysop why a call on it failed (for a
    // replacement: the file it replaces).
    std::string host_path;
    // A replacement (5Ah with AL = 01h) until it is committed (68h): its
    // own host path and the host file whose place it takes. Closed before
    // that, it is deleted.
    std::string fresh;
    std::string replaces;
};

// The handle table owns its host descriptors: a platform record that goes
// away closes them, and with them every lock they hold.
class DosHandleTable {
public:
    DosHandleTable();

    DosHandle& operator[](int i) { return h_[i]; }
    // The entry of an open handle, or null.
    DosHandle* open_handle(std::uint16_t h);
    // The lowest free handle, or -1 when the table is full.
    int free_slot() const;
    // Lets every file go (a forked child does, so that its copies do not
    // keep the parent's locks alive); the standard devices stay.
    void close_all();

private:
    DosHandle h_[DOS_MAX_HANDLES];
};

// One entry of a find-first search, as the DTA reports it.
struct DosFound {
    std::uint8_t attr = 0;
    std::uint16_t time = 0, date = 0;
    std::uint32_t size = 0;
    std::string name;  // 8.3, upper case
};

struct DosSearch {
    std::uint32_t id = 0;
    std::deque<DosFound> rest;
};

struct DosMemBlock {
    std::uint16_t seg = 0;
    std::uint16_t paras = 0;
};

// A folder's names as last read, kept while the folder's identity and
// times are those it had then: upper-case name -> the byte-wise smallest
// name of that spelling.
struct DosListing {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{}, ctime{};
    std::unordered_map<std::string, std::string> names;
};

// What resolving DOS paths works out once and keeps for the run: the host
// folder of each drive, and the folder each name of a path's folders
// stands for. A path that misses through a kept folder that is gone is
// resolved afresh.
struct DosPathCache {
    bool drives_known = false;
    std::uint32_t env_changes = 0;  // the environment's count they were read at
    std::string cwd;                // the current folder then (a drive may be given relative to it)
    std::string drive_root[26];     // empty: the drive is not mapped
    bool drive_exact[26] = {};      // false: its folder was not there, look again
    // Folder + "/" + name as given + its kind of name -> the name found.
    std::unordered_map<std::string, std::string> folders;
    // Host folder -> its listing, for the names not there as given.
    std::unordered_map<std::string, DosListing> listings;
};

struct DosState {
    DosHandleTable files;
    DosPathCache paths;

    // The current folder (a host path); empty until first needed, then the
    // host's current directory. Other drives remember their own.
    std::string cwd;
    std::string drive_cwd[26];

    // Find first / find next.
    FarPtr dta;  // null: the default DTA below
    unsigned char default_dta[128] = {0};
    std::deque<DosSearch> searches;
    std::uint32_t next_search_id = 1;

    // Conventional memory: a pool of paragraphs from DOS_POOL_SEG on.
    std::uint16_t pool_paras = 25600;  // 400 KB
    ZeroPages pool;                    // allocated on first use
    std::vector<DosMemBlock> blocks;   // sorted by segment

    // Far pointers to host memory: one slot (one segment) per pointer.
    std::vector<const void*> host_slots;
    std::unordered_map<const void*, std::uint16_t> slot_of;
    std::uint16_t next_slot = 0;

    // Why the last file call failed on the host: its file and the reason
    // in words (empty: it did not, or DOS itself refused it).
    std::string fault_path;
    std::string fault_reason;

    // The host paths of the command line in DOS form, each with what the
    // sysop gave, and the folder as given of each drive made for one: for
    // naming them back in messages.
    std::vector<std::pair<std::string, std::string>> given_paths;
    std::string made_drive[26];

    bool break_check = true;
    std::uint8_t last_exit_code = 0;
};

}  // namespace bc
