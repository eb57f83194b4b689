// The DOS room: int 21h over POSIX. This header is for the platform's rooms
// and for tests; the core reaches DOS through intr(0x21, ...) and the calls
// of platform.h.
//
// Files and paths
// - "\" and "/" both separate. A drive letter maps to the host folder named
//   by the environment variable BELLCOTE_DRIVE_<letter>; an unmapped letter
//   is dropped and the rest taken from the host root (it behaves as C:). A
//   name without a drive is relative to the current folder (3Bh changes it;
//   it starts as the host's current directory).
// - Names resolve case-insensitively component by component: an exact match
//   first, else the byte-wise smallest of the names that differ only in case.
//   A new file is created with its name as given. ".." never climbs above the
//   root of its drive.
// - Handles 0-4 are the standard devices (reading gives nothing, writing is
//   accepted and dropped); files get 5-19.
// - Sharing modes and byte-range locks hold between handles of this process
//   and of other processes (open-file-description locks on the host).
//   Compatibility mode counts as deny-none.
// - Find first lists only entries with a valid 8.3 name (others are out of
//   DOS's sight), never "." and "..", and reports names in upper case.
//
// Far pointers
// - Pointers into the conventional-memory pool are its real segments
//   (DOS_POOL_SEG on); any other host pointer gets a segment of its own from
//   DOS_HOST_SEG on (offset 0), the same one while it is in the table. The
//   table has DOS_HOST_SLOTS entries and reuses the oldest when full, so a far
//   pointer stays valid while fewer than that many other pointers are made.
//   Offsets added to a host segment address bytes after the pointer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/regs.h"

namespace bc {

// DOS error codes.
enum : std::uint16_t {
    DOS_OK = 0,
    DOSERR_INVALID_FUNCTION = 1,
    DOSERR_FILE_NOT_FOUND = 2,
    DOSERR_PATH_NOT_FOUND = 3,
    DOSERR_TOO_MANY_OPEN_FILES = 4,
    DOSERR_ACCESS_DENIED = 5,
    DOSERR_INVALID_HANDLE = 6,
    DOSERR_NOT_ENOUGH_MEMORY = 8,
    DOSERR_INVALID_BLOCK = 9,
    DOSERR_INVALID_ACCESS = 12,
    DOSERR_NOT_SAME_DEVICE = 17,
    DOSERR_NO_MORE_FILES = 18,
    DOSERR_SEEK = 25,
    DOSERR_GENERAL_FAILURE = 31,
    DOSERR_SHARING_VIOLATION = 32,
    DOSERR_LOCK_VIOLATION = 33,
    DOSERR_FILE_EXISTS = 80,
};

// Attribute bits.
enum : std::uint8_t {
    DOSATTR_READONLY = 0x01, DOSATTR_HIDDEN = 0x02, DOSATTR_SYSTEM = 0x04,
    DOSATTR_VOLUME = 0x08, DOSATTR_DIRECTORY = 0x10, DOSATTR_ARCHIVE = 0x20,
};

// The DTA as find first fills it.
constexpr int DTA_ATTR = 21, DTA_TIME = 22, DTA_DATE = 24, DTA_SIZE = 26, DTA_NAME = 30;
constexpr int DTA_LENGTH = 43;

// Memory and far pointers.
constexpr std::uint16_t DOS_POOL_SEG = 0x1000;
constexpr std::uint16_t DOS_POOL_MAX_PARAS = 0x9000;  // up to A000h
constexpr std::uint16_t DOS_HOST_SEG = 0xC000;
constexpr std::uint32_t DOS_HOST_SLOTS = 0x4000;     // C000h..FFFFh

// Tests: sets the size of the free conventional memory, in paragraphs (at
// most DOS_POOL_MAX_PARAS), releasing every block.
void dos_set_memory_pool(std::uint16_t paragraphs);

// A DOS path resolved to the host.
struct DosResolved {
    std::uint16_t error = 0;  // 0, or 3 when a folder on the way is missing
    std::string host;         // host path of the target (with error: what was looked for)
    std::string parent;       // host path of its folder
    std::string given;        // the last component as given
    bool exists = false;
    bool is_dir = false;
    bool wild = false;        // the last component holds * or ?
    char drive = 'C';         // the drive the path is on
    bool stat_known = false;  // `st` holds what the look-up found of an existing target
    struct stat st {};
};
// The folders on a path's way are kept for the run once found; a path
// that misses through one that has gone since is resolved afresh.
DosResolved dos_resolve(std::string_view dos_path);
// Forgets the folders kept, as after a folder was renamed.
void dos_forget_folders();
// The folders' listings are read afresh (after the door's own changes).
void dos_forget_listings();

// The zero-terminated path a caller points at (at most 128 characters).
std::string dos_path_at(FarPtr p);

// The DOS form of a host path: drive, colon, backslashes, upper case
// ("C:\HOME\NODE1" for /home/node1 when no drive maps it).
std::string dos_host_to_dos(const std::string& host_path);

// A host path given on the command line in DOS form: its folder (the path
// itself when it is a folder) gets the first free drive from D: on, unless
// a drive already holds it, so that long Linux paths fit the door's
// 50-character paths without the sysop mapping a drive. Anything that is
// not an absolute host path under an existing folder is left as it is.
std::string dos_form_of_host_arg(const std::string& arg);

// The file a host path finally names: the end of its chain of symbolic
// links (a relative link counts from the link's folder). False with errno
// set when the chain cannot be followed.
bool dos_final_target(std::string& host);

// A file replaced whole, on the host: a new file beside `target` (a final
// target), under a name of its own that says which process writes it, and
// made like `old` (owner where the host lets us, group, mode) when there
// is one. Its descriptor, or -1 with errno set (EEXIST: no fresh name).
int dos_open_replacement(const std::string& target, const struct stat* old, std::string& fresh);
// Flushes the new file and renames it over the target, then flushes the
// folder; a failure removes the new file and leaves errno set.
bool dos_commit_replacement(int fd, const std::string& fresh, const std::string& target);

// The current folder, as a host path.
std::string dos_current_host_dir();

// A host file time (seconds since 1970) as DOS packs it: time is
// hour<<11 | minute<<5 | second/2, date is (year-1980)<<9 | month<<5 | day,
// in local time; before 1980 it reads as 1980-01-01 00:00.
void dos_time_stamp(std::int64_t host_time, std::uint16_t& time, std::uint16_t& date);

// The DOS error for a host errno (file operations).
std::uint16_t dos_error_from_errno(int err);
// A file call failed on the host: keeps the file and the reason (the
// host's words for err, or a text of our own) for dos_host_fault(). The
// next int 21h call forgets it.
void dos_note_fault(const std::string& host_path, int err);
void dos_note_fault(const std::string& host_path, std::string reason);
void dos_clear_fault();

// The services behind dos_int21, one per source file.
// 56h with AL = 01h replaces an existing target file (DOS refuses one).
void dos_file_service(Regs& r);    // 3Ch-3Fh, 40h-43h, 56h, 57h, 5Bh, 5Ch
// Replacing a file whole, so that a reader or a kill never meets a part
// of it (ours, not DOS's, beside DOS's commit):
// - 5Ah with AL = 01h, DS:DX naming the file to replace (it need not
//   exist): creates an empty file under a fresh name in the folder where
//   that file really lives (the end of its symbolic links), with its mode,
//   owner and group (as far as the host lets us), and opens it read-write;
//   AX = the handle.
// - 68h (commit): the file's data reaches the disk; a replacement then
//   takes the place of its file, the folder is flushed too, and the handle
//   goes on as an ordinary one. A failed commit deletes the replacement.
// - 3Eh on a replacement not yet committed deletes it.
void dos_replace_service(Regs& r);  // 5Ah, 68h
void dos_find_service(Regs& r);    // 1Ah, 2Fh, 4Eh, 4Fh
void dos_memory_service(Regs& r);  // 48h-4Ah
void dos_exec_service(Regs& r);    // 4Bh, 4Dh

}  // namespace bc
