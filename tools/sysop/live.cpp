// Implements `live.h`.
#include "sysop/live.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include "platform/host/console_wire.h"
#include "platform/host/host.h"
#include "platform/host/sysop_dir.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"
#include "sysop/board_view.h"
#include "sysop/door_link.h"
#include "sysop/notify.h"

namespace sysop {

namespace {

using Clock = std::chrono::steady_clock;
// Counted from the start of the last scan; a door started meanwhile shows up at the next one.
constexpr auto RESCAN = std::chrono::seconds(2);
// rescan opens new sockets one after another within the main loop, so a silent one holds up the
// keys and the screen for up to this long.
constexpr auto ANSWER_LIMIT = std::chrono::milliseconds(500);
// One bell a ring: a tone after this much quiet starts a new ring.
constexpr auto RING_QUIET = std::chrono::milliseconds(500);
constexpr auto MESSAGE_SHOWN = std::chrono::seconds(5);
// The one key door_keys keeps back from the door: it leaves the door instead.
constexpr std::uint16_t KEY_F12 = bc::pc_ext(bc::SCAN_F11 + 1);
constexpr std::uint16_t KEY_ENTER = 0x1C0D;

// Screen attributes of the view.
constexpr std::uint8_t ATTR_TEXT = 0x07, ATTR_HEADING = 0x0F, ATTR_BAR = 0x70, ATTR_PAGING = 0x4F,
                       ATTR_CHOSEN = 0x1F, ATTR_MESSAGE = 0x0E;

// Registered with each door's socket. It reads nothing: read_doors takes the messages on the
// loop's next turn.
void noop() {}

// One door the live view stays connected to. App holds these by unique_ptr, so `attached` and the
// choosable lists can point at one while the vector grows.
struct Watched {
    DoorLink link;
    int idle_id = 0;
    Clock::time_point status_at;  // when the status came: the wait goes on from there
    // The tone's state as last told. `quiet_since` is set when a sounding tone stops, and handle
    // measures the quiet between rings from there.
    bool tone_on = false;
    Clock::time_point quiet_since{};
    // Paging as of the last status: a notice goes out when it turns from false to true, not for
    // each status of the same page.
    bool was_paging = false;
    // Set by forget. The entry stays in App::doors until read_doors erases it, so code still
    // holding a reference can finish with it.
    bool gone = false;
};

struct App {
    std::string board;
    std::vector<std::unique_ptr<Watched>> doors;
    Clock::time_point last_scan{};
    int chosen = 0;  // among the lines of doors
    std::string message;
    Clock::time_point message_until{};
    // Null while the board is shown. It must be cleared before its Watched is erased, which forget
    // does.
    Watched* attached = nullptr;
    // The attached door's screen as its screen messages built it up; emptied at each attach.
    bc::WireScreen screen;
    Clock::time_point last_bell{};
    std::set<std::string> refused;  // sockets whose door refused this user
    // Printed by run_live when a wanted node cannot be attached, as a refusal may be the cause.
    std::vector<std::string> refusals;
};

std::uint8_t to_cp437(char32_t c) {
    int b = bc::unicode_to_cp437(c);
    return b < 0 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(b);
}

// Writes a text (CP437) on a row of the PC screen, the rest of the row blank.
void put_row(int row, std::string_view text, std::uint8_t attr) {
    for (int col = 0; col < bc::SCREEN_COLS; ++col) {
        std::uint8_t ch = col < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[col]) : ' ';
        bc::video_put(col, row, ch, attr);
    }
}

// A host text (a path: UTF-8) for the PC screen.
std::string host_text(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<std::uint8_t>(s[i]);
        // The first byte tells the length. For C3 A9, n is 2, the first byte gives 3, and (3 << 6)
        // | 0x29 is 0xE9, an e with acute accent. The check on i + k stops at the end of a text
        // cut within a character.
        int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
        out += static_cast<char>(c < 0x20 ? '?' : to_cp437(c));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// Replaces the message shown and starts its time anew. Drawing compares the clock with
// `message_until`; the text itself is not cleared when the time is up.
void say(App& a, const std::string& text) {
    a.message = text;
    a.message_until = Clock::now() + MESSAGE_SHOWN;
}

void ring(App& a) {
    auto now = Clock::now();
    // Measured from the last bell rung, not the last asked for: with asks at 0, 300 and 600 ms,
    // the first and third ring. All doors share this one limit.
    if (now - a.last_bell < RING_QUIET) return;
    a.last_bell = now;
    bc::terminal_bell();
}

// Stops watching a door that ended or cannot be sent to; a second call does nothing. The socket
// leaves the idle list here, while the link still exists, as the erase in read_doors comes later.
void forget(App& a, Watched& w) {
    if (w.gone) return;
    w.gone = true;
    bc::host_idle_remove(w.idle_id);
    if (a.attached == &w) {
        a.attached = nullptr;
        // The door's screen may have had another number of rows; the board goes back to what the
        // terminal's height gives.
        bc::video_set_rows(bc::screen_rows_for_height(bc::term_height()));
        bc::terminal_reset_view();
        say(a, "Node " + std::to_string(w.link.seen().hello.node) + ": the door has ended.");
    }
}

void show_door_screen(App& a) {
    // The PC screen takes the door's number of rows first, so that the cells below have rows to go
    // to.
    if (a.screen.rows != bc::video_rows()) bc::video_set_rows(a.screen.rows);
    for (int row = 0; row < a.screen.rows; ++row)
        for (int col = 0; col < bc::SCREEN_COLS; ++col) {
            const bc::VideoCell& c = a.screen.cells[row * bc::SCREEN_COLS + col];
            bc::video_put(col, row, c.ch, c.attr);
        }
    // A notice for this seat stands over the door's last row for a while:
    // a terminal of any size shows that row.
    if (!a.message.empty() && Clock::now() < a.message_until) put_row(a.screen.rows - 1, " " + a.message, ATTR_BAR);
    // A negative position means no cursor. It is then put one row below the last, as row 25 on a
    // screen of 25 rows (0 to 24).
    bool shown = a.screen.cursor_row >= 0 && a.screen.cursor_col >= 0;
    bc::video_set_cursor(shown ? a.screen.cursor_col : 0, shown ? a.screen.cursor_row : a.screen.rows);
}

void handle(App& a, Watched& w, bc::WireType type, const std::string& body) {
    // The link's own record is updated in place, since seen_now builds the view's lines from it.
    DoorSeen& seen = const_cast<DoorSeen&>(w.link.seen());
    switch (type) {
    case bc::WireType::status:
        if (bc::wire_read_status(body, seen.status)) {
            w.status_at = Clock::now();
            // Tested before `was_paging` is updated. A status without paging clears it, so the
            // next page is told again.
            if (seen.status.paging && !w.was_paging)
                notify_page(seen.hello.node, glyphs(seen.status.caller), glyphs(seen.status.reason));
            w.was_paging = seen.status.paging;
        }
        break;
    case bc::WireType::tone: {
        std::uint16_t hz = bc::WireReader(body).u16();
        // A ringing made of short tones counts as one: off at 1.0 s and on at 1.2 s is 0.2 s of
        // quiet and no new bell, while on again after 0.6 s rings. Repeated zeros do not restart
        // the quiet, as `tone_on` is already false.
        if (hz > 0 && !w.tone_on && Clock::now() - w.quiet_since >= RING_QUIET) ring(a);
        if (hz == 0 && w.tone_on) w.quiet_since = Clock::now();
        w.tone_on = hz > 0;
        break;
    }
    case bc::WireType::bell: ring(a); break;
    case bc::WireType::screen:
        // Screens still on their way after a detach, or from another door, are dropped.
        if (a.attached == &w) bc::wire_apply_screen(body, a.screen);
        break;
    case bc::WireType::notice:
        if (a.attached == &w) say(a, bc::WireReader(body).text());
        break;
    case bc::WireType::bye:
    case bc::WireType::refused: forget(a, w); break;
    default: break;
    }
}

void read_doors(App& a) {
    for (auto& w : a.doors) {
        if (w->gone) continue;
        // A limit of 0 takes what has come and does not wait, so one quiet door does not delay the
        // others.
        w->link.read_for(std::chrono::milliseconds(0));
        bc::WireType t;
        std::string body;
        while (!w->gone && w->link.next(t, body)) handle(a, *w, t, body);
        // Looked at after the messages are handled, so that what a door sent just before it closed
        // still counts.
        if (w->link.closed()) forget(a, *w);
    }
    // Erased after the loop, which would otherwise lose its place. Pointers from an earlier
    // view_lines may be dead from here on; each draw and each key builds its own list.
    a.doors.erase(std::remove_if(a.doors.begin(), a.doors.end(), [](const auto& w) { return w->gone; }), a.doors.end());
}

// New sockets in the folders are watched; a killed door's is passed over.
void rescan(App& a) {
    a.last_scan = Clock::now();
    for (const std::string& dir : bc::sysop_dirs_to_look_in()) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        std::vector<std::string> paths;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            std::string suffix = bc::SYSOP_SOCKET_SUFFIX;
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                paths.push_back(dir + "/" + n);
        }
        ::closedir(d);
        for (const std::string& p : paths) {
            // The socket's path is what identifies a door; one already watched is not connected to
            // twice.
            bool known = std::any_of(a.doors.begin(), a.doors.end(), [&](const auto& w) { return w->link.seen().socket == p; });
            if (known) continue;
            if (a.refused.count(p)) continue;
            auto w = std::make_unique<Watched>();
            if (!w->link.open(p, ANSWER_LIMIT)) {
                // Asked again, a door that refused this user would log it again
                // every scan; it is told once.
                if (w->link.refused()) {
                    a.refused.insert(p);
                    a.refusals.push_back(printable(p + ": " + w->link.why()));
                    say(a, printable(w->link.why()));  // the path would not leave it room on a row
                }
                continue;
            }
            w->status_at = Clock::now();
            w->idle_id = bc::host_idle_add(w->link.fd(), noop, nullptr);
            Watched& ref = *w;
            a.doors.push_back(std::move(w));
            // A door already paging when first seen is told like a new page.
            bc::WireType t;
            std::string body;
            // handle takes a body without its header, so the status open has read is encoded again
            // and the header cut off. `was_paging` is still false, which makes a page under way
            // count as new.
            handle(a, ref, bc::WireType::status, bc::wire_status(ref.link.seen().status).substr(bc::WIRE_HEADER_SIZE));
            while (!ref.gone && ref.link.next(t, body)) handle(a, ref, t, body);
        }
    }
}

std::vector<DoorSeen> seen_now(const App& a) {
    std::vector<DoorSeen> out;
    auto now = Clock::now();
    for (const auto& w : a.doors) {
        DoorSeen d = w->link.seen();
        // A door that said 40 s in a status 12 s ago shows 52 s. The sum goes into the copy; added
        // to the link's own status, it would grow again at each draw.
        if (d.status.paging)
            d.status.waited_s += static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now - w->status_at).count());
        out.push_back(d);
    }
    return out;
}

// Null when no watched door has this socket. view_lines keeps such a null in its list, so users of
// the list check for it.
Watched* watched_of(App& a, const std::string& socket) {
    for (auto& w : a.doors)
        if (w->link.seen().socket == socket) return w.get();
    return nullptr;
}

// The lines of the view, and the doors they name in order.
std::vector<ViewLine> view_lines(App& a, std::vector<Watched*>& choosable) {
    // gather_boards sorts copies of the doors into boards, so a line leads back to its Watched by
    // way of the socket's path.
    std::vector<Board> boards;
    std::string error;
    if (!gather_boards(seen_now(a), a.board, boards, error)) say(a, error);
    std::vector<ViewLine> lines = board_view_lines(boards);
    choosable.clear();
    std::size_t board = 0;
    int heading = -1;
    for (ViewLine& l : lines) {
        // The first heading makes `heading` 0, the next 1, so it indexes `boards`. This relies on
        // board_view_lines giving one heading per board, in the same order.
        if (l.heading) board = static_cast<std::size_t>(++heading);
        // Pushed in line order, a null too: draw_board counts the same lines, and a skipped entry
        // would make Enter attach a different door from the one marked.
        if (l.door >= 0) choosable.push_back(watched_of(a, boards[board].doors[static_cast<std::size_t>(l.door)].socket));
    }
    return lines;
}

void draw_board(App& a) {
    std::vector<Watched*> choosable;
    std::vector<ViewLine> lines = view_lines(a, choosable);
    // With three doors and the last chosen (2), one ending moves the choice to 1. With none left
    // this gives -1, which the next line makes 0.
    if (a.chosen >= static_cast<int>(choosable.size())) a.chosen = static_cast<int>(choosable.size()) - 1;
    if (a.chosen < 0) a.chosen = 0;
    int rows = bc::video_rows();
    put_row(0, " bellcote-sysop      Up/Down: choose a node   Enter: attach   q: quit", ATTR_BAR);
    put_row(1, "", ATTR_TEXT);
    int row = 2, door = 0, chosen_row = 0;
    if (lines.empty()) put_row(row++, "  No door serves its console here.", ATTR_TEXT);
    for (const ViewLine& l : lines) {
        // The last row is kept for the message.
        if (row >= rows - 1) break;
        if (l.heading) {
            put_row(row++, l.text + " (" + host_text(l.path) + ")", ATTR_HEADING);
            continue;
        }
        // `door` counts on only at lines that name a door, as && stops before door++ at others.
        // That keeps it in step with `choosable`.
        bool chosen = l.door >= 0 && door++ == a.chosen;
        if (chosen) chosen_row = row;
        // The choice wins over paging, so a paging node loses its paging colour while it is
        // chosen.
        std::uint8_t attr = chosen ? ATTR_CHOSEN : l.paging ? ATTR_PAGING : ATTR_TEXT;
        put_row(row++, std::string(chosen ? "> " : "  ") + l.text, attr);
    }
    while (row < rows - 1) put_row(row++, "", ATTR_TEXT);
    bool message = !a.message.empty() && Clock::now() < a.message_until;
    put_row(rows - 1, message ? " " + a.message : "", ATTR_MESSAGE);
    // The cursor on the chosen line: a small terminal's view follows it.
    bc::video_set_cursor(0, chosen_row);
}

// Asks the door for its screen and keys, and sets `attached` once the request is sent. The empty
// screen keeps an earlier door's cells from showing, and the old message would cover the door's
// last row.
void attach(App& a, Watched& w) {
    if (!w.link.send(bc::WireWriter().u16(bc::WIRE_VERSION).message(bc::WireType::attach))) {
        forget(a, w);
        return;
    }
    a.attached = &w;
    a.screen = bc::WireScreen{};
    a.message.clear();
    bc::terminal_reset_view();
}

// Does nothing when no door is attached, so the main loop may call it after an F12 has already
// left the door. The node is read first, while `attached` still points at it.
void detach(App& a) {
    if (!a.attached) return;
    int node = a.attached->link.seen().hello.node;
    a.attached->link.send(bc::WireWriter().message(bc::WireType::detach));
    a.attached = nullptr;
    bc::video_set_rows(bc::screen_rows_for_height(bc::term_height()));
    bc::terminal_reset_view();
    say(a, "Left node " + std::to_string(node) + "; its door goes on.");
}

bool next_key(std::uint16_t& key) {
    bc::Regs r;
    // Function 01h of INT 16h looks for a key and sets the zero flag when there is none; 00h takes
    // the key and would wait for one. Asking first keeps the loop from stopping here.
    r.set_ah(0x01);
    bc::intr(0x16, r);
    if (r.zero()) return false;
    r.set_ah(0x00);
    bc::intr(0x16, r);
    // AH holds the scan code and AL the character, which is why board_key looks at the low byte
    // for q.
    key = r.ax;
    return true;
}

// The board's keys; false when the sysop quits.
bool board_key(App& a, std::uint16_t key) {
    // Built anew for each key, so the index is checked against the doors watched now and not those
    // of the last draw.
    std::vector<Watched*> choosable;
    view_lines(a, choosable);
    std::uint8_t ch = static_cast<std::uint8_t>(key & 0xFF);
    if (ch == 'q' || ch == 'Q' || key == bc::PC_ESC || ch == 3) return false;
    if (key == bc::pc_ext(bc::SCAN_UP) && a.chosen > 0) --a.chosen;
    if (key == bc::pc_ext(bc::SCAN_DOWN) && a.chosen + 1 < static_cast<int>(choosable.size())) ++a.chosen;
    if (key == KEY_ENTER && a.chosen < static_cast<int>(choosable.size()) && choosable[a.chosen])
        attach(a, *choosable[a.chosen]);
    return true;
}

// Keys for the attached door: all of them, in one message, but F12.
void door_keys(App& a, std::vector<std::uint16_t>& keys) {
    bc::WireWriter w;
    bool any = false;
    for (std::uint16_t k : keys) {
        // Keys typed before F12 still reach the door and those after it are dropped: of a, b, F12,
        // c the door gets a and b.
        if (k == KEY_F12) {
            if (any && a.attached) a.attached->link.send(w.message(bc::WireType::keys));
            detach(a);
            return;
        }
        w.u16(k);
        any = true;
    }
    if (any && a.attached && !a.attached->link.send(w.message(bc::WireType::keys))) forget(a, *a.attached);
}

}  // namespace

int run_live(const std::string& board, int attach_node) {
    if (!::isatty(1) || !::isatty(0)) {
        std::cerr << "bellcote-sysop: the board view needs a terminal; --once prints it as text\n";
        return 1;
    }
    App a;
    a.board = board;
    if (!board.empty()) {
        std::vector<Board> boards;
        std::string error;
        // Called without doors, just to find out whether the named board can be read, while an
        // error can still go to stderr as a plain line.
        if (!gather_boards({}, board, boards, error)) {
            std::cerr << "bellcote-sysop: " << error << "\n";
            return 1;
        }
    }
    rescan(a);
    // Attaching comes before terminal_open, so a failure is printed on an ordinary terminal. Node
    // numbers can repeat from board to board, so exactly one match is asked for.
    if (attach_node > 0) {
        std::vector<Watched*> on_node;
        std::vector<Watched*> choosable;
        view_lines(a, choosable);
        for (Watched* w : choosable)
            if (w && w->link.seen().hello.node == attach_node) on_node.push_back(w);
        if (on_node.size() != 1) {
            for (const std::string& r : a.refusals) std::cerr << "bellcote-sysop: " << r << "\n";
            std::cerr << "bellcote-sysop: "
                      << (on_node.empty() ? "no door serves node " + std::to_string(attach_node)
                                          : "several boards have a node " + std::to_string(attach_node) + "; name one with --board")
                      << "\n";
            return 1;
        }
        attach(a, *on_node.front());
    }
    if (!bc::terminal_open()) {
        std::cerr << "bellcote-sysop: this terminal cannot be drawn on\n";
        return 1;
    }
    for (;;) {
        // Each turn first brings the doors up to date, then takes the keys, then draws, so keys
        // act on the doors as they are now.
        if (Clock::now() - a.last_scan >= RESCAN) rescan(a);
        read_doors(a);
        reap_notices();
        std::vector<std::uint16_t> keys;
        for (std::uint16_t k; next_key(k);) keys.push_back(k);
        // Keys already typed go to the door before it is left, then the list is emptied: the board
        // would otherwise take them as its own, and a q would quit.
        if (bc::term_take_detach() > 0) {
            if (a.attached) door_keys(a, keys);
            keys.clear();
            detach(a);
        }
        if (a.attached) {
            door_keys(a, keys);
        } else {
            for (std::uint16_t k : keys) {
                if (board_key(a, k)) continue;
                bc::host_run_exit_hooks();  // the terminal as it was found
                return 0;
            }
        }
        // Drawn whole on each turn, whether or not a door sent something, so running waits and
        // messages whose time is up are kept current.
        if (a.attached)
            show_door_screen(a);
        else
            draw_board(a);
        bc::host_idle();
    }
}

}  // namespace sysop
