// The page log: a file that lasts, one JSON object a line for each event
// of a page (its time, the board, the node, the caller, the reason, the
// event and how it was answered), appended by every door of the board and
// read by bellcote-sysop --pages. Lines are appended whole under the
// file's lock; the file keeps its last PAGE_LOG_LINES lines, and when it is
// cut it is replaced whole, keeping its mode, owner and symbolic link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bc {

constexpr std::size_t PAGE_LOG_LINES = 10000;
// How long a door waits for another process's lock on the file.
constexpr int PAGE_LOG_LOCK_MS = 2000;
// The name of the default page log, beside the caller log.
constexpr char PAGE_LOG_NAME[] = "PAGES.LOG";

// One line of the log. Written, the texts are CP437 as the door has them
// (user: the host's user name); read back, they are UTF-8.
struct PageLogEntry {
    std::string time;  // local time, 2026-12-22T12:00:05
    std::string board;
    int node = 0;
    std::string caller, city, reason;
    std::string event;  // page, answered, missed, gave-up, hung-up, time-out
    std::string how;    // keyboard or seat for an answer; else empty (null)
    std::string user;   // the seat's user; else empty (null)
};

// The line, without its line end: CP437 as UTF-8, control bytes as JSON
// escapes.
std::string page_log_line(const PageLogEntry& e);
// Takes a line back; false when it is not one of ours (another writer's,
// or cut short).
bool page_log_parse(std::string_view line, PageLogEntry& e);

// Appends the line, then cuts the file to its last PAGE_LOG_LINES lines.
// False with `why` when the line was not appended; a cut that failed
// leaves the file whole and says why in `cut_why`.
bool page_log_append(const std::string& path, std::string_view line, std::string& why, std::string& cut_why);
// The whole file, read under a shared lock; false with `why`.
bool page_log_read(const std::string& path, std::string& data, std::string& why);

}  // namespace bc
