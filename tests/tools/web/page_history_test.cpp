#include "sysop/web/page_history.h"

#include <gtest/gtest.h>

#include "platform/host/page_log.h"

namespace {

std::string line(const char* time, int node, const char* caller, const char* reason, const char* event,
                 const char* how = "", const char* user = "") {
    bc::PageLogEntry e;
    e.time = time;
    e.board = "Harbour BBS";
    e.node = node;
    e.caller = caller;
    e.reason = reason;
    e.event = event;
    e.how = how;
    e.user = user;
    return bc::page_log_line(e) + "\n";
}

// Each page with the event that ended it, whatever else the log holds.
TEST(PageHistory, EachPageWithItsEnd) {
    std::string log = line("2026-12-20T10:00:00", 1, "ANN LEE", "help", "page") +
                      line("2026-12-20T10:00:40", 1, "ANN LEE", "help", "answered", "keyboard") +
                      // answered from a seat, then the ringing went on and ran out: still answered
                      line("2026-12-20T11:00:00", 2, "BOB STONE", "files", "page") +
                      "{\"time\":\"2026-12-20T11:00:01\",\"cut short\n" +
                      line("2026-12-20T11:00:09", 2, "BOB STONE", "files", "answered", "seat", "sysop") +
                      line("2026-12-20T11:02:00", 2, "BOB STONE", "files", "page") +
                      line("2026-12-20T11:03:00", 2, "BOB STONE", "files", "missed") +
                      // two nodes ringing at once
                      line("2026-12-20T12:00:00", 1, "CARL MAYS", "a", "page") +
                      line("2026-12-20T12:00:05", 3, "DORA", "b", "page") +
                      line("2026-12-20T12:01:00", 3, "DORA", "b", "gave-up") +
                      line("2026-12-20T12:02:00", 1, "CARL MAYS", "a", "missed") +
                      line("2026-12-20T12:02:30", 3, "DORA", "b", "answered", "keyboard") +  // she gave up first
                      // missed, then answered late
                      line("2026-12-20T12:10:00", 5, "GUS", "e", "page") +
                      line("2026-12-20T12:12:00", 5, "GUS", "e", "missed") +
                      line("2026-12-20T12:12:30", 5, "GUS", "e", "answered", "seat", "sysop") +
                      "not json at all\n" +
                      line("2026-12-20T12:03:00", 4, "EVE", "c", "hung-up") +  // its page is not in the log
                      line("2026-12-20T13:00:00", 4, "FRED", "d", "page");    // still ringing
    std::vector<web::PageRecord> pages = web::pages_of(log);
    struct Want {
        const char* time;
        int node;
        const char* caller;
        const char* end;
        const char* how;
        const char* user;
    } want[] = {
        {"2026-12-20T10:00:00", 1, "ANN LEE", "answered", "keyboard", ""},
        {"2026-12-20T11:00:00", 2, "BOB STONE", "answered", "seat", "sysop"},
        {"2026-12-20T12:00:00", 1, "CARL MAYS", "missed", "", ""},
        {"2026-12-20T12:00:05", 3, "DORA", "gave-up", "", ""},
        {"2026-12-20T12:10:00", 5, "GUS", "answered", "seat", "sysop"},
        {"2026-12-20T13:00:00", 4, "FRED", "", "", ""},
    };
    ASSERT_EQ(pages.size(), std::size(want));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].time, want[i].time) << i;
        EXPECT_EQ(pages[i].node, want[i].node) << i;
        EXPECT_EQ(pages[i].caller, want[i].caller) << i;
        EXPECT_EQ(pages[i].end, want[i].end) << i;
        EXPECT_EQ(pages[i].how, want[i].how) << i;
        EXPECT_EQ(pages[i].user, want[i].user) << i;
    }
}

TEST(PageHistory, TheLastDaysNewestFirst) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 22;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    std::time_t now = std::mktime(&t);
    std::vector<web::PageRecord> pages(4);
    pages[0].time = "2026-12-10T09:00:00";  // twelve days ago
    pages[1].time = "2026-12-20T09:00:00";
    pages[2].time = "sometime";              // kept: nothing says it is old
    pages[3].time = "2026-12-22T11:00:00";
    std::vector<web::PageRecord> recent = web::recent_pages(pages, now, 7, 10);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].time, "sometime");
    EXPECT_EQ(recent[1].time, "2026-12-22T11:00:00");
    EXPECT_EQ(recent[2].time, "2026-12-20T09:00:00");
    EXPECT_EQ(web::recent_pages(pages, now, 7, 1).size(), 1u);
    EXPECT_NE(web::history_message(recent).find("\"time\":\"2026-12-22 11:00:00\""), std::string::npos);
}

}  // namespace
