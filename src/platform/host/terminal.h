// The sysop's terminal: the text screen drawn onto it with ncurses, and its
// keys decoded into PC key codes for the BIOS keyboard buffer. Without a
// terminal (standard output not one, or in tests) the screen lives in
// memory only and keys come from a script.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/host/terminal_state.h"

namespace bc {

// Takes over the host terminal when standard output is one: raw keys, the
// screen sized to its height (25, 43 or 50 rows), drawing from the idle
// wait; the terminal is given back on every way out. False: memory only.
bool terminal_open();
// The same on another terminal: the sysop's console when the caller has
// standard input and output (BELLCOTE_CONSOLE names it).
bool terminal_open_console(const char* device);
bool terminal_open_on(FILE* out, FILE* in);
void terminal_close();
bool terminal_active();
// The descriptors of the terminal the screen is drawn on (input, output);
// false when the screen has none.
bool terminal_fds(int& in, int& out);

// Moves waiting keys (host terminal or script) into the keyboard buffer
// and draws the screen when due. int 16h and the idle wait call it.
void terminal_pump();
// The idle wait's hooks for the terminal: keys, the ESC decision as a
// deadline, and the changed screen drawn before the door sleeps.
void terminal_on_ready();
void terminal_before_wait();
void terminal_flush();
// Turns the kernel's signal for keyboard input on or off (off while a
// child program has the terminal, and on the way out).
void terminal_signal_keys(bool on);
// Draws the changed cells; while the door is busy at most every
// RENDER_INTERVAL_US, unless forced. The clock is looked at only when the
// screen went on by a line, or after RENDER_LOOK_CHANGES changes on one.
void terminal_render(bool force);
constexpr std::int64_t RENDER_INTERVAL_US = 20000;
constexpr std::uint32_t RENDER_LOOK_CHANGES = 64;
void terminal_bell();
// Another screen altogether (a viewer that changes between its own view
// and a door's): a small terminal's view starts again at the top left.
void terminal_reset_view();

// ---- the terminal's description ------------------------------------------------
// What the installed terminfo says of a terminal type: not there, there
// but unable to move the cursor (dumb, hardcopy), or usable.
enum class TermKind : std::uint8_t { unknown, no_cursor, full_screen };
TermKind terminfo_kind(const char* name, int fd);
// Tried in this order when the terminal's own type is not installed: the
// sysop's terminal window nearly always understands one of them.
constexpr const char* FALLBACK_TERMS[] = {"xterm-256color", "xterm", "ansi", "vt100"};
// A terminal the screen cannot be drawn on ends the run with the door's
// code for a fatal error, before anything is read or written.
constexpr int TERMINAL_REFUSED_EXIT = 99;

// ---- the way out ---------------------------------------------------------------
// A real run decides once, after the terminal is open, where its last
// words go: standard error takes a copy unless it is the terminal the
// screen is drawn on (which gets the last lines after the screen is left)
// or the caller's line. Also registers the hook that prints them.
void terminal_plan_way_out(bool caller_on_stdio);
// Text the console layer writes, copied as plain text when asked to.
void terminal_copy_text(std::string_view text);
// Prints the caller area's last lines and the error log's path on the
// terminal the screen was drawn on, after it was left.
void terminal_print_last_lines();

// Screen rows for a terminal height: 50, 43 or 25.
int screen_rows_for_height(int height);

// ---- the memory backend (tests) ---------------------------------------------
// The host terminal's height; sizes the screen as terminal_open would.
void term_set_height(int rows);
int term_height();
// A PC key code ((scan << 8) | character; extended keys have character 0).
void term_script_key(std::uint16_t pc_key);
// Bytes as a terminal sends them; decoded like the real keyboard.
void term_script_bytes(std::string_view bytes);
int term_bell_count();
// Whether the screen in memory stands for a sysop's terminal (the default
// in tests) or for none, as in a real run without a terminal.
void term_set_present(bool present);

// ---- the key decoder -----------------------------------------------------------
// Bytes from the terminal become PC key codes. An ESC that no sequence
// follows within ESC_WAIT_US is the ESC key; ESC and a letter is Alt-letter.
constexpr std::int64_t ESC_WAIT_US = 50000;
// The console prefix, Ctrl-]: with the character after it, a way in for
// each sysop key that a terminal may not send (F-keys as digits,
// Shift-F keys as shifted digits, Alt-letter as the letter, + - for the
// arrows up and down, ? Home, < PgUp, > PgDn; twice is Ctrl-] itself).
// It waits for that character however long it takes.
constexpr std::uint8_t CONSOLE_PREFIX = 0x1D;
// Ctrl-] q is kept for a viewer of a served console (bellcote-sysop): it
// leaves the door. It is no PC key: the door's keyboard never gets it.
constexpr std::uint16_t KEY_DETACH = 0xFFFF;
// How often Ctrl-] q came since the last look (the viewer's own terminal).
int term_take_detach();
constexpr int DECODER_MAX_OUT = 4;
int key_decoder_feed(KeyDecoder& d, std::uint8_t byte, std::int64_t now_us, std::uint16_t* out);
// Ends a sequence that has waited ESC_WAIT_US (or any, with force).
int key_decoder_tick(KeyDecoder& d, std::int64_t now_us, bool force, std::uint16_t* out);

// The largest parameter of a sequence that names a key; a larger one
// makes the sequence an unknown key.
constexpr int DECODER_PARAM_MAX = 999;

// PC key codes of the keys the door knows by name.
constexpr std::uint16_t pc_ext(std::uint8_t scan) { return static_cast<std::uint16_t>(scan << 8); }
constexpr std::uint16_t PC_ESC = 0x011B;
constexpr std::uint8_t SCAN_F1 = 0x3B, SCAN_SHIFT_F1 = 0x54, SCAN_CTRL_F1 = 0x5E, SCAN_ALT_F1 = 0x68;
// F11 and F12 came later and sit apart, each pair beside its shift.
constexpr std::uint8_t SCAN_F11 = 0x85, SCAN_SHIFT_F11 = 0x87, SCAN_CTRL_F11 = 0x89, SCAN_ALT_F11 = 0x8B;
constexpr std::uint8_t SCAN_UP = 0x48, SCAN_DOWN = 0x50, SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D;
constexpr std::uint8_t SCAN_HOME = 0x47, SCAN_END = 0x4F, SCAN_PGUP = 0x49, SCAN_PGDN = 0x51;
constexpr std::uint8_t SCAN_INS = 0x52, SCAN_DEL = 0x53;
constexpr std::uint8_t SCAN_SHIFT_TAB = 0x0F;
constexpr std::uint8_t SCAN_CTRL_AT = 0x03;                   // Ctrl-@ (NUL) is an extended key
constexpr std::uint8_t SCAN_ALT_1 = 0x78, SCAN_ALT_0 = 0x81;  // Alt-1..Alt-9, then Alt-0

}  // namespace bc
