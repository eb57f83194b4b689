// Implements `page_events.h`, and the platform call host_page_status: the
// seats, the page log and the notifier hear of each event.
#include "platform/host/page_events.h"

#include <cstdio>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/host/notifier.h"
#include "platform/host/page_log.h"
#include "platform/host/seam.h"
#include "platform/host/served_console.h"
#include "platform/platform_state.h"
#include "platform/video/cp437.h"

namespace bc {

namespace {

PageEventsState& ps() { return pf().page_events; }

void note(const std::string& text) { host_note("Page log: " + text); }

// CP437 as its glyphs in UTF-8, control bytes too: a notifier may put the
// text on a terminal or in a message.
std::string glyphs(std::string_view cp437) {
    std::string out;
    for (char c : cp437) utf8_append(out, cp437_to_unicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::string now_text() {
    LocalTime t = host_local_time();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

// The folder of a DOS file name, with its drive.
std::string dos_folder_of(std::string_view dos) {
    std::size_t slash = dos.find_last_of("\\/");
    if (slash != std::string_view::npos) return std::string(dos.substr(0, slash == 2 && dos[1] == ':' ? 3 : slash));
    if (dos.size() >= 2 && dos[1] == ':') return std::string(dos.substr(0, 2));
    return {};
}

std::string default_log(std::string_view caller_log) {
    if (caller_log.empty()) {
        const std::string& node_dir = pf().host.node_claim_dir;
        return (node_dir.empty() ? dos_current_host_dir() : node_dir) + "/" + PAGE_LOG_NAME;
    }
    std::string folder = dos_folder_of(caller_log);
    bool bare = folder.empty() || folder.back() == ':' || folder.back() == '\\';
    DosResolved d = dos_resolve(folder + (bare ? "" : "\\") + PAGE_LOG_NAME);
    if (d.error) {
        note("the caller log's folder (" + folder + ") is not there; no page log");
        return {};
    }
    return d.exists ? d.host : d.parent + "/" + d.given;
}

}  // namespace

void page_events_setup(int node, std::string_view board_name, std::string_view caller_log) {
    PageEventsState& s = ps();
    s.ready = true;
    s.node = node;
    s.board = std::string(board_name);
    s.notifier = dos_env(NOTIFY_VARIABLE);
    if (dos_env_set(PAGE_LOG_VARIABLE)) {
        s.log = dos_env(PAGE_LOG_VARIABLE);
        std::string cwd;
        if (!s.log.empty() && s.log[0] != '/' && sys_getcwd(cwd)) s.log = cwd + "/" + s.log;
    } else {
        s.log = default_log(caller_log);
    }
}

const std::string& page_events_log() { return ps().log; }

void page_event(const PageStatus& st, PageHow how, const std::string& user) {
    PageEventsState& s = ps();
    if (!s.ready || st.event == PageEvent::none) return;
    std::string event(page_event_name(st.event));
    if (!s.log.empty()) {
        PageLogEntry e;
        e.time = now_text();
        e.board = s.board;
        e.node = s.node;
        e.caller = st.caller;
        e.city = st.city;
        e.reason = st.reason;
        e.event = event;
        e.how = std::string(page_how_name(how));
        e.user = user;
        std::string why, cut_why;
        if (!page_log_append(s.log, page_log_line(e), why, cut_why))
            note(s.log + ": " + why + "; the event " + event + " is not in it");
        else if (!cut_why.empty())
            note(s.log + ": cannot be cut to its last " + std::to_string(PAGE_LOG_LINES) + " lines: " + cut_why);
    }
    bool told = st.event == PageEvent::page || st.event == PageEvent::answered || st.event == PageEvent::missed;
    if (!told || s.notifier.empty()) return;
    std::string node = std::to_string(s.node), caller = glyphs(st.caller), reason = glyphs(st.reason);
    notifier_start(s.notifier, {event, node, caller, reason},
                   {{"BELLCOTE_EVENT", event},
                    {"BELLCOTE_NODE", node},
                    {"BELLCOTE_CALLER", caller},
                    {"BELLCOTE_CITY", glyphs(st.city)},
                    {"BELLCOTE_REASON", reason},
                    {"BELLCOTE_BOARD", glyphs(s.board)},
                    {"BELLCOTE_HOW", std::string(page_how_name(how))}},
                   event);
}

std::string_view page_event_name(PageEvent e) {
    switch (e) {
    case PageEvent::none: return "";
    case PageEvent::page: return "page";
    case PageEvent::answered: return "answered";
    case PageEvent::missed: return "missed";
    case PageEvent::gave_up: return "gave-up";
    case PageEvent::hung_up: return "hung-up";
    case PageEvent::time_out: return "time-out";
    }
    return "";
}

std::string_view page_how_name(PageHow h) {
    switch (h) {
    case PageHow::none: return "";
    case PageHow::keyboard: return "keyboard";
    case PageHow::seat: return "seat";
    }
    return "";
}

void host_page_status(const PageStatus& s) {
    PageHow how = PageHow::none;
    std::string user;
    if (s.event == PageEvent::answered) {
        std::uint16_t seat = bios_key_seat();
        how = seat == 0 ? PageHow::keyboard : PageHow::seat;
        if (seat != 0) user = served_console_seat_user(seat);
    }
    served_console_status(s, how, user);
    page_event(s, how, user);
}

}  // namespace bc
