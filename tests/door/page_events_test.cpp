// The page's events as they happen, read back from the page log the door
// keeps beside its caller log: the real door on the example node with the
// virtual clock, scripted keys and a memory line.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/chat.h"
#include "door/paging.h"
#include "pcbfiles/pcb_node.h"
#include "platform/bios/bios.h"
#include "platform/host/page_log.h"

namespace {

// The events of the page log, each with how it was answered when it was:
// "page", "answered:keyboard", ...
std::vector<std::string> events_in(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        bc::PageLogEntry e;
        if (!bc::page_log_parse(line, e)) {
            out.push_back("unreadable: " + line);
            continue;
        }
        out.push_back(e.how.empty() ? e.event : e.event + ":" + e.how);
    }
    return out;
}

class PageEvents : public pcbt::Node {
protected:
    void SetUp() override {
        Node::SetUp();
        // The example node's caller log is C:\CALLER1: the page log is beside it.
        patch_sys_word(bc::SYS_LOGON_MINUTE, 10 * 60);
        patch_sys_word(bc::SYS_TIME_ALLOWED, 600);
        patch_sys(bc::SYS_LOGON_TIME, "10:00");
        set_time(12, 0);
    }
    void config(const std::string& ring_limit, const std::string& hours = "", const std::string& restricted = "3") {
        write_file("BELLCOTE.CFG", "I\r\n" + ring_limit + "\r\n" + hours + "\r\n" + restricted + "\r\n800\r\n1000\r\n10\r\n");
    }
    int page() {
        return run([this] {
            start_door();
            bc::door_main();
        });
    }
    std::vector<std::string> events() const { return events_in(read_file("PAGES.LOG")); }
};

class Stories;

struct Story {
    const char* name;
    bool local;  // LOCAL, else a caller on the line
    const char* ring_limit;
    const char* hours;  // restricted window, at 12:00
    std::function<void(Stories&)> script;
    std::vector<std::string> events;
    int minutes = 600;  // the caller's time, from 10:00
};

class Stories : public PageEvents, public ::testing::WithParamInterface<Story> {
public:
    // Reachable from the scripts.
    using PageEvents::at_ms;
    using PageEvents::key;
    using PageEvents::keys;
    bct::MemoryLine* caller() { return line; }
};

constexpr std::uint16_t F10 = 0x4400;

const Story STORIES[] = {
    {"AnEmptyReason", true, "5", "", [](Stories& s) { s.keys("\r"); }, {"gave-up"}},
    {"NAtTheConfirmation", true, "5", "11:00-13:00",
     [](Stories& s) { s.keys("hi\rn\r"); }, {"gave-up"}},
    {"TheRingLimit", true, "1", "",
     [](Stories& s) {
         s.keys("hi\r");
         s.at_ms(30 * 1000, [&s] { s.keys("\r"); });
     },
     {"page", "missed"}},
    {"TheSysopsKey", true, "5", "",
     [](Stories& s) {
         s.keys("hi\r");
         s.at_ms(1000, [&s] { s.keys("x"); });
     },
     {"page", "answered:keyboard"}},
    // F10 at the key test: the answer, then the chat on the way back; the
    // chat is no second answer.
    {"F10AtTheKeyTest", true, "5", "",
     [](Stories& s) {
         s.keys("hi\r");
         s.at_ms(1000, [&s] { s.key(F10); });
         s.at_ms(5000, [&s] { s.keys("\x1b"); });
     },
     {"page", "answered:keyboard"}},
    // A chat that opens inside the ringing (as F10 taken while a ring line
    // is shown opens it): it answers, the ringing goes on after it, and
    // the ring limit ends it later.
    {"AChatInsideTheRinging", true, "3", "",
     [](Stories& s) {
         s.keys("hi\r");
         s.at_ms(2500, [&s] {
             s.keys("\x1b");  // the sysop ends the chat at once
             bc::sysop_chat();
         });
         s.at_ms(120 * 1000, [&s] { s.keys("\r"); });
     },
     {"page", "answered:keyboard", "page", "missed"}},
    // A chat before the ringing starts answers no page.
    {"F10BeforeTheRinging", true, "1", "",
     [](Stories& s) {
         s.keys("hi");
         s.at_ms(100, [&s] {
             s.keys("\r");
             s.key(F10);
         });
         s.at_ms(5000, [&s] { s.keys("\x1b"); });
         s.at_ms(60 * 1000, [&s] { s.keys("\r"); });
     },
     {"page", "missed"}},
    // The sysop comes late: F10 at the ring limit's Enter prompt.
    {"F10AfterTheLimit", true, "1", "",
     [](Stories& s) {
         s.keys("hi\r");
         s.at_ms(30 * 1000, [&s] { s.key(F10); });
         s.at_ms(35 * 1000, [&s] { s.keys("\x1b\r"); });
     },
     {"page", "missed", "answered:keyboard"}},
    // A key of a seat away from the machine.
    {"ASeatsKey", true, "5", "",
     [](Stories& s) {
         s.keys("hi\r");
         s.at_ms(1000, [] { bc::bios_key_push('x', 7); });
     },
     {"page", "answered:seat"}},
    {"TheCallersKey", false, "5", "",
     [](Stories& s) {
         s.caller()->up = true;
         s.at_ms(100, [&s] { s.caller()->in = "hi\r"; });
         s.at_ms(2000, [&s] { s.caller()->in = " "; });
     },
     {"page", "gave-up"}},
    {"TheCallerHangsUp", false, "5", "",
     [](Stories& s) {
         s.caller()->up = true;
         s.at_ms(100, [&s] { s.caller()->in = "hi\r"; });
         s.at_ms(1100, [&s] { s.caller()->up = false; });
     },
     {"page", "hung-up"}},
    // On at 10:00 with 125 minutes: the time is up at 12:05, while it rings.
    {"TheTimeRunsOut", false, "-1", "",
     [](Stories& s) {
         s.caller()->up = true;
         s.at_ms(100, [&s] { s.caller()->in = "hi\r"; });
     },
     {"page", "time-out"},
     125},
};

TEST_P(Stories, EventsFollowWhatHappens) {
    const Story& st = GetParam();
    config(st.ring_limit, st.hours);
    if (st.local) caller_args("LOCAL");
    patch_sys_word(bc::SYS_TIME_ALLOWED, static_cast<std::uint16_t>(st.minutes));
    st.script(*this);
    EXPECT_EQ(page(), 0) << screen();
    EXPECT_EQ(events(), st.events) << read_file("PAGES.LOG") << "\n" << screen();
}

INSTANTIATE_TEST_SUITE_P(Page, Stories, ::testing::ValuesIn(STORIES),
                         [](const auto& info) { return std::string(info.param.name); });

// One line of the log in full: the door's clock, the board's name, the
// node, the caller as the door has him, and the reason as typed.
TEST_F(PageEvents, ALineHoldsTheWholeEvent) {
    config("0");
    caller_args("LOCAL");
    set_time(12, 0, 5);
    keys("Help \"me\" \\ now\r");
    at_ms(10 * 1000, [this] { keys("\r"); });
    EXPECT_EQ(page(), 0);
    std::string log = read_file("PAGES.LOG");
    EXPECT_EQ(log.substr(0, log.find('\n')),
              "{\"time\":\"2026-12-22T12:00:05\",\"board\":\"Harbour BBS\",\"node\":1,\"caller\":\"SYSOP\","
              "\"city\":\"HARBOUR TOWN, ME\",\"reason\":\"Help \\\"me\\\" \\\\ now\",\"event\":\"page\","
              "\"how\":null,\"user\":null}")
        << log;
    EXPECT_EQ(events_in(log), (std::vector<std::string>{"page", "missed"}));
}

// BELLCOTE_PAGE_LOG names the log; set but empty, there is none.
TEST_F(PageEvents, TheVariableNamesTheLogOrNone) {
    config("0");
    caller_args("LOCAL");
    env("BELLCOTE_PAGE_LOG", path("elsewhere.log").string());
    keys("hi\r");
    at_ms(10 * 1000, [this] { keys("\r"); });
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(events_in(read_file("elsewhere.log")), (std::vector<std::string>{"page", "missed"}));
    EXPECT_FALSE(bct::fs::exists(path("PAGES.LOG")));
}

TEST_F(PageEvents, AnEmptyVariableKeepsNoLog) {
    config("0");
    caller_args("LOCAL");
    env("BELLCOTE_PAGE_LOG", "");
    keys("hi\r\r");
    EXPECT_EQ(page(), 0);
    EXPECT_FALSE(bct::fs::exists(path("PAGES.LOG")));
}

// A page log that cannot be written costs the call nothing: the sysop
// finds why in $door.err.
TEST_F(PageEvents, ALogThatCannotBeWrittenIsNotedAndTheCallGoesOn) {
    config("0");
    caller_args("LOCAL");
    bct::fs::create_directory(path("PAGES.LOG"));
    keys("hi\r\r");
    EXPECT_EQ(page(), 0);
    EXPECT_NE(screen().find("Returning to:"), std::string::npos) << screen();
    std::string err = read_file("$door.err");
    EXPECT_NE(err.find("Page log: " + path("PAGES.LOG").string()), std::string::npos) << err;
    EXPECT_NE(err.find("the event page is not in it"), std::string::npos) << err;
}

}  // namespace
