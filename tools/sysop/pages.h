// bellcote-sysop --pages: the page log the doors keep, an event a line,
// for the sysop to read. Callers' texts are shown as their glyphs: no
// control character of theirs reaches the terminal.
#pragma once

#include <string>
#include <vector>

#include "sysop/door_link.h"

namespace sysop {

// The page logs to show: BELLCOTE_PAGE_LOG when it is set; else the ones
// the running doors name (of the board named, when one is), and with
// --board the PAGES.LOG in the board's folder.
std::vector<std::string> page_logs(const std::vector<DoorSeen>& doors, const std::string& board_path);

// The lines of a log as text: the time, the node, the event (and how an
// answer came), the caller and the reason; a line of another writer is
// shown as it is.
std::string pages_text(const std::string& data);

// Prints every page log found; the exit code.
int print_pages(const std::vector<DoorSeen>& doors, const std::string& board_path);

}  // namespace sysop
