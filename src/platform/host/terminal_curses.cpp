// The screen drawn on the sysop's terminal with ncurses (wide-character
// build): CP437 glyphs as Unicode, the 16 PC colours, blink. Only cells that
// changed are drawn. Keys are read by the pump from the terminal itself in
// raw mode, so Ctrl-C is a key and never a signal.
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/host/host.h"
#include "platform/host/lines.h"
#include "platform/host/terminal.h"
#include "platform/platform_state.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"
#include "platform/video/view.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace bc {

namespace {

TerminalState& ts() { return pf().term; }

SCREEN* g_screen = nullptr;  // ncurses' own screen: process-wide, like the terminal

// Process-wide, as signals are: SIGWINCH says the window changed size.
volatile std::sig_atomic_t g_resized = 0;
void window_resized(int) {
    g_resized = 1;
    host_wake();
}

// The door's terminal is raw, so a stop can only come from kill, and a
// stopped door holds its caller's line: it keeps running. Caught rather
// than ignored, so that what it runs gets the default back; and with a
// handler there ncurses leaves SIGTSTP alone instead of switching it off
// and on around every refresh (two system calls a key).
void stop_refused(int) {}

void refuse_stop() {
    struct sigaction old {};
    if (::sigaction(SIGTSTP, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
    struct sigaction sa {};
    sa.sa_handler = stop_refused;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &sa, nullptr);
}

void catch_resize() {
    struct sigaction sa {};
    sa.sa_handler = window_resized;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &sa, nullptr);
}

// PC colour number to curses colour number.
constexpr short CURSES_OF_PC[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool utf8_locale() {
    const char* cs = nl_langinfo(CODESET);
    return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

void build_glyphs() {
    TerminalState& t = ts();
    bool utf8 = utf8_locale();
    for (int i = 0; i < 256; ++i) {
        char32_t c = cp437_to_unicode(static_cast<std::uint8_t>(i));
        if (c >= 0x80 && (!utf8 || ::wcwidth(static_cast<wchar_t>(c)) != 1)) c = U'?';
        t.glyphs[i] = c;
    }
}

void setup_colours() {
    TerminalState& t = ts();
    t.colour_mode = 0;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
        t.colour_mode = 16;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(static_cast<short>(1 + bg * 16 + fg),
                          static_cast<short>(CURSES_OF_PC[fg & 7] + (fg & 8)), CURSES_OF_PC[bg]);
    } else if (COLORS >= 8) {
        t.colour_mode = 8;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                if (1 + bg * 8 + fg < COLOR_PAIRS)
                    init_pair(static_cast<short>(1 + bg * 8 + fg), CURSES_OF_PC[fg], CURSES_OF_PC[bg]);
    }
}

void draw_cell(int row, int col, VideoCell c) {
    TerminalState& t = ts();
    int fg = c.attr & 0x0F, bg = (c.attr >> 4) & 0x07;
    attr_t a = A_NORMAL;
    short pair = 0;
    if (c.attr & 0x80) a |= A_BLINK;
    // Light grey on black is curses' own pair 0: the terminal is left in it
    // after every draw, so text in it needs no colour switched there and back.
    if (t.colour_mode == 16) {
        pair = static_cast<short>(fg == 7 && bg == 0 ? 0 : 1 + bg * 16 + fg);
    } else if (t.colour_mode == 8) {
        int p = (fg & 7) == 7 && bg == 0 ? 0 : 1 + bg * 8 + (fg & 7);
        pair = static_cast<short>(p < COLOR_PAIRS ? p : 0);
        if (fg & 8) a |= A_BOLD;
    } else {
        if (bg != 0) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
    }
    wchar_t text[2] = {static_cast<wchar_t>(t.glyphs[c.ch]), 0};
    cchar_t cc;
    setcchar(&cc, text, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

void check_size() {
    TerminalState& t = ts();
    if (!g_resized) return;
    g_resized = 0;
    winsize ws{};
    if (::ioctl(t.out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return;
    if (ws.ws_row == t.height && ws.ws_col == t.width) return;
    t.height = ws.ws_row;
    t.width = ws.ws_col;
    resize_term(t.height, t.width);
    clearok(curscr, TRUE);
    video_mark_all_dirty();
}

void exit_hook() { terminal_close(); }

[[noreturn]] void refuse_terminal(const std::string& why) {
    std::string line = "bellcote: " + why + "\n";
    ssize_t written = ::write(2, line.data(), line.size());
    (void)written;  // nothing more can be said if standard error is gone
    host_exit(TERMINAL_REFUSED_EXIT);
}

// The terminal's own description, or else a common ANSI one; a terminal
// that cannot move its cursor would show nothing, so it is refused.
std::string choose_terminal(int fd) {
    const char* own = std::getenv("TERM");
    std::string shown = own ? std::string("TERM=") + own : std::string("TERM unset");
    switch (terminfo_kind(own, fd)) {
    case TermKind::full_screen: return own;
    case TermKind::no_cursor:
        refuse_terminal("the terminal (" + shown + ") cannot move its cursor; set TERM to its real type");
    case TermKind::unknown: break;
    }
    for (const char* name : FALLBACK_TERMS)
        if (terminfo_kind(name, fd) == TermKind::full_screen) return name;
    refuse_terminal("no terminal description for " + shown + ", xterm, ansi or vt100 (ncurses-base)");
}

bool has_string(const char* cap) {
    const char* s = tigetstr(cap);
    return s && s != reinterpret_cast<const char*>(-1) && *s;
}

// The part of the screen shown: all of it when it fits, else the status
// rows and the rows and columns around the cursor.
void place_view() {
    TerminalState& t = ts();
    const VideoState& v = pf().video;
    if (view_place(t.view, v.rows, t.width, t.height, v.cursor_col, v.cursor_row)) video_mark_all_dirty();
}

// A cut view says so in its top right corner.
void draw_cut_marker() {
    TerminalState& t = ts();
    char mark = view_cut_mark(t.view);
    if (!mark || t.view.cols < 1 || t.view.body + t.view.kept < 1) return;
    wchar_t text[2] = {static_cast<wchar_t>(mark), 0};
    cchar_t cc;
    setcchar(&cc, text, A_REVERSE, 0, nullptr);
    mvadd_wch(0, t.view.cols - 1, &cc);
}

// A child program (the DOS shell) gets the terminal as the shell left it.
void lend_terminal() {
    TerminalState& t = ts();
    if (!t.curses || t.suspended) return;
    terminal_render(true);
    terminal_signal_keys(false);
    def_prog_mode();
    endwin();
    t.suspended = true;
}

void take_terminal_back() {
    TerminalState& t = ts();
    if (!t.curses || !t.suspended) return;
    t.suspended = false;
    reset_prog_mode();
    terminal_signal_keys(true);
    clearok(curscr, TRUE);
    video_mark_all_dirty();
    terminal_render(true);
}

}  // namespace

void curses_bell() { ::beep(); }

bool terminal_open() { return terminal_open_on(stdout, stdin); }

bool terminal_open_console(const char* device) {
    if (ts().curses || !device || !*device) return ts().curses;
    FILE* f = std::fopen(device, "r+e");
    if (!f) return false;
    if (!terminal_open_on(f, f)) {
        std::fclose(f);
        return false;
    }
    return true;  // the console stays open for the rest of the run
}

void host_need_sysop_terminal() {
    TerminalState& t = ts();
    if (!t.way_out_planned || t.curses) return;
    // With the caller on standard input and output the controlling
    // terminal is the caller's: never the sysop's screen.
    if (!t.caller_on_stdio && terminal_open_console("/dev/tty")) {
        terminal_plan_way_out(false);
        return;
    }
    refuse_terminal(t.caller_on_stdio
                        ? "a run without a caller needs the sysop's terminal: name it in BELLCOTE_CONSOLE"
                        : "a run without a caller needs the sysop's terminal: standard output is not one and "
                          "there is no controlling terminal");
}

bool terminal_open_on(FILE* out, FILE* in) {
    TerminalState& t = ts();
    if (t.curses) return true;
    if (!::isatty(::fileno(out))) return false;  // the screen stays in memory
    std::setlocale(LC_CTYPE, "");
    if (!utf8_locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
    std::string type = choose_terminal(::fileno(out));
    refuse_stop();
    g_screen = newterm(type.c_str(), out, in);
    if (!g_screen) return false;
    t.out_fd = ::fileno(out);
    t.shown_fd = t.out_fd;
    set_term(g_screen);
    raw();
    noecho();
    nonl();
    typeahead(-1);  // never cut a redraw short to look at the keyboard
    intrflush(stdscr, FALSE);
    set_escdelay(static_cast<int>(ESC_WAIT_US / 1000));
    leaveok(stdscr, FALSE);
    // Until its first endwin ncurses writes out after every cursor move, as
    // for a program that only uses terminfo: a redraw went out in a write
    // per line. Once left and resumed it writes a redraw when its buffer
    // fills. Before the colours are set up, so the resume resets none of
    // the terminal's; the screen is cleared again in them.
    def_prog_mode();
    endwin();
    refresh();
    setup_colours();
    clearok(curscr, TRUE);
    build_glyphs();
    t.alt_screen = has_string("rmcup");
    t.curses = true;
    t.height = LINES;
    t.width = COLS;
    t.in_fd = ::isatty(::fileno(in)) ? ::fileno(in) : -1;
    video_set_rows(screen_rows_for_height(t.height));
    video_mark_all_dirty();
    t.idle_id = host_idle_add(t.in_fd, terminal_on_ready, terminal_before_wait);
    t.flush_id = host_idle_add_flush(terminal_flush);
    t.idle_watches_fd = t.in_fd >= 0;
    catch_resize();
    terminal_signal_keys(true);
    if (!t.hooks_registered) {
        t.hooks_registered = true;
        host_at_exit(exit_hook);
        host_around_exec(lend_terminal, take_terminal_back);
    }
    // ncurses puts its own handlers on some signals: ours restore the
    // terminal through the exit hooks and then let the signal end us.
    host_install_signal_exits();
    terminal_render(true);
    return true;
}

void terminal_close() {
    TerminalState& t = ts();
    if (!t.curses) return;
    if (t.suspended) take_terminal_back();
    terminal_render(true);
    terminal_signal_keys(false);
    host_idle_remove(t.idle_id);
    host_idle_remove(t.flush_id);
    endwin();
    delscreen(g_screen);
    g_screen = nullptr;
    t.curses = false;
    t.in_fd = -1;
}

void terminal_reset_view() {
    ts().view = ScreenView{};
    video_mark_all_dirty();
}

void terminal_render(bool force) {
    TerminalState& t = ts();
    if (!t.curses || t.suspended) return;
    check_size();
    VideoState& v = pf().video;
    if (!v.any_dirty && !v.cursor_dirty) return;
    if (!force) {
        if (v.lines == t.lines_looked && v.changes - t.changes_looked < RENDER_LOOK_CHANGES) return;
        t.lines_looked = v.lines;
        t.changes_looked = v.changes;
    }
    // Only a render that draws counts for the interval: a change after a
    // quiet spell is drawn at once.
    std::int64_t now = host_monotonic_us();
    if (!force && now - t.last_render_us < RENDER_INTERVAL_US) return;
    t.last_render_us = now;
    lines_send_held();
    place_view();
    const ScreenView& view = t.view;
    if (v.any_dirty) {
        for (int tr = 0; tr < view.body + view.kept; ++tr) {
            int row = view_screen_row(view, tr);
            bool whole = v.all_dirty || v.row_dirty[row];
            if (!whole && !v.row_has_dirty[row]) continue;
            const VideoCell* cells = video_row(v, row) + view.left;
            const bool* dirty = v.dirty + row * SCREEN_COLS + view.left;
            for (int c = 0; c < view.cols; ++c)
                if (whole || dirty[c]) draw_cell(tr, c, cells[c]);
        }
        std::memset(v.dirty, 0, sizeof v.dirty);
        std::memset(v.row_dirty, 0, sizeof v.row_dirty);
        std::memset(v.row_has_dirty, 0, sizeof v.row_has_dirty);
        v.any_dirty = false;
        v.all_dirty = false;
        draw_cut_marker();
    }
    int cursor_tr = video_cursor_visible() ? view_term_row(view, v.cursor_row) : -1;
    int cursor_tc = v.cursor_col - view.left;
    if (cursor_tr >= 0 && cursor_tc >= 0 && cursor_tc < view.cols) {
        curs_set(1);
        move(cursor_tr, cursor_tc);
    } else {
        curs_set(0);
    }
    v.cursor_dirty = false;
    refresh();
}

}  // namespace bc
