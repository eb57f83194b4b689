// Implements `page_history.h`.
#include "sysop/web/page_history.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/host/page_log.h"
#include "sysop/web/json_text.h"

namespace web {

namespace {

// The log's local time as seconds; -1 when it is none.
std::time_t seconds_of(const std::string& time) {
    std::tm t{};
    char sep = 0;
    if (std::sscanf(time.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &sep, &t.tm_hour,
                    &t.tm_min, &t.tm_sec) != 7 ||
        (sep != 'T' && sep != ' '))
        return -1;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace

std::vector<PageRecord> pages_of(std::string_view log) {
    std::vector<PageRecord> out;
    using Key = std::pair<std::string, int>;  // board and node
    std::map<Key, std::size_t> ringing, last;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        if (end == std::string_view::npos) end = log.size();
        std::string_view line = log.substr(at, end - at);
        at = end + 1;
        bc::PageLogEntry e;
        if (line.empty() || !bc::page_log_parse(line, e)) continue;
        Key key{e.board, e.node};
        if (e.event == "page") {
            if (ringing.count(key)) continue;
            // The ringing going on after a chat that answered it is the
            // same page, not another.
            auto before = last.find(key);
            if (before != last.end()) {
                const PageRecord& p = out[before->second];
                if (p.end == "answered" && p.caller == e.caller && p.reason == e.reason) {
                    ringing[key] = before->second;
                    continue;
                }
            }
            PageRecord p;
            p.time = e.time;
            p.board = e.board;
            p.node = e.node;
            p.caller = e.caller;
            p.city = e.city;
            p.reason = e.reason;
            out.push_back(p);
            ringing[key] = last[key] = out.size() - 1;
            continue;
        }
        auto it = ringing.find(key);
        if (it == ringing.end()) {
            // A chat after a missed page answers it late; any other end
            // without its page began before the log's first line.
            auto before = last.find(key);
            if (e.event == "answered" && before != last.end() && out[before->second].end == "missed") {
                PageRecord& p = out[before->second];
                p.end = e.event;
                p.how = e.how;
                p.user = e.user;
            }
            continue;
        }
        PageRecord& p = out[it->second];
        if (p.end != "answered") {
            p.end = e.event;
            p.how = e.how;
            p.user = e.user;
        }
        ringing.erase(it);
    }
    return out;
}

std::vector<PageRecord> recent_pages(std::vector<PageRecord> pages, std::time_t now, int days, std::size_t most) {
    std::time_t from = now - static_cast<std::time_t>(days) * 24 * 3600;
    pages.erase(std::remove_if(pages.begin(), pages.end(),
                               [&](const PageRecord& p) {
                                   std::time_t t = seconds_of(p.time);
                                   return t >= 0 && t < from;
                               }),
                pages.end());
    std::stable_sort(pages.begin(), pages.end(), [](const PageRecord& a, const PageRecord& b) { return a.time > b.time; });
    if (pages.size() > most) pages.resize(most);
    return pages;
}

std::string history_message(const std::vector<PageRecord>& pages) {
    std::string list;
    for (const PageRecord& p : pages) {
        std::string time = p.time;
        std::replace(time.begin(), time.end(), 'T', ' ');
        list += (list.empty() ? "" : ",") + JsonObject()
                                                .text("time", time)
                                                .text("board", p.board)
                                                .number("node", p.node)
                                                .text("caller", p.caller)
                                                .text("city", p.city)
                                                .text("reason", p.reason)
                                                .text("end", p.end)
                                                .text("how", p.how)
                                                .text("user", p.user)
                                                .str();
    }
    return JsonObject().text("type", "history").raw("pages", "[" + list + "]").str();
}

}  // namespace web
