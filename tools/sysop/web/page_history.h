// The pages of the last days, for a sysop who was away: read from the
// doors' page logs (an event a line, see platform/host/page_log.h), each
// page with the event that ended it. A line the log's reader does not take
// (another writer's, or cut short) is passed over.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct PageRecord {
    std::string time;  // when it began, local time as the log has it (2026-12-22T12:00:05)
    std::string board;
    int node = 0;
    std::string caller, city, reason;
    // How it ended: answered, missed, gave-up, hung-up, time-out; empty
    // while no end was logged. A page that was answered stays answered
    // when its ringing goes on after the chat; a missed one answered late
    // is answered.
    std::string end;
    std::string how, user;  // for an answer: keyboard or seat, and the seat's user
};

// The pages of a log's text, in the log's order.
std::vector<PageRecord> pages_of(std::string_view log);
// Those that began within `days` days before `now` (and those whose time
// cannot be read), newest first, at most `most`.
std::vector<PageRecord> recent_pages(std::vector<PageRecord> pages, std::time_t now, int days, std::size_t most);
// {"type":"history","pages":[{"time","board","node","caller","city","reason","end","how","user"}]}.
std::string history_message(const std::vector<PageRecord>& pages);

}  // namespace web
