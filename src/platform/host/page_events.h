// The page's events beyond the seats: each one is appended to the page log
// and page, answered and missed are told to the sysop's notifier as
// `program EVENT NODE CALLER_NAME REASON`, with BELLCOTE_EVENT,
// BELLCOTE_NODE, BELLCOTE_CALLER, BELLCOTE_REASON and BELLCOTE_BOARD (and
// BELLCOTE_CITY, BELLCOTE_HOW) in its environment. Callers' texts reach the
// notifier as their CP437 glyphs in UTF-8, control bytes too.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace bc {

constexpr char PAGE_LOG_VARIABLE[] = "BELLCOTE_PAGE_LOG";
constexpr char NOTIFY_VARIABLE[] = "BELLCOTE_NOTIFY";

// The board the events are told for, and where they go: the page log is
// BELLCOTE_PAGE_LOG (set but empty: none), else PAGES.LOG in the folder of
// the caller log (a DOS name), else in the node folder.
void page_events_setup(int node, std::string_view board_name, std::string_view caller_log);
// The page log's host path; empty when there is none.
const std::string& page_events_log();
// An event of the page; how and user say who answered.
void page_event(const PageStatus& s, PageHow how, const std::string& user);

}  // namespace bc
