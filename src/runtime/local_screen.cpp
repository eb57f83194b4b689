// The local screen: the standard output's text, with its ANSI colour and
// cursor sequences interpreted, on the PC text console of the platform.
#include "runtime/local_screen.h"

#include <string>

#include "platform/bios/bios.h"
#include "platform/platform.h"
#include "platform/video/video.h"
#include "runtime/runtime_state.h"

namespace bc {

namespace {


// ANSI colour n to PC colour number.
constexpr std::uint8_t ANSI_COLOR_MAP[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool monochrome() {
    Regs r;
    r.set_ah(0x0F);
    intr(0x10, r);
    return r.al() == 7;
}

void ansi_sgr() {
    LocalScreenState& s = runtime_state().screen;
    std::uint8_t attr = text_attr();
    bool intensity = (attr & 0x08) != 0;
    bool blink = (attr & 0x80) != 0;
    for (int i = 0; i < s.param_count; ++i) {
        std::uint8_t p = s.params[i];
        if (p == 0) {
            s.ansi_fg = 7;
            s.ansi_bg = 0;
            intensity = false;
            blink = false;
        } else if (p == 1) {
            intensity = true;
        } else if (p == 5) {
            blink = true;
        } else if (p >= 30 && p <= 37) {
            s.ansi_fg = ANSI_COLOR_MAP[p - 30];
        } else if (p >= 40 && p <= 47) {
            s.ansi_bg = ANSI_COLOR_MAP[p - 40];
        }
    }
    if (monochrome()) {
        if (s.ansi_bg < s.ansi_fg) {
            s.ansi_bg = 0;
        } else if (s.ansi_bg != 0) {
            s.ansi_fg = 7;
            s.ansi_bg = 0;
        }
    }
    set_text_attr(static_cast<std::uint8_t>(s.ansi_fg + 16 * s.ansi_bg + (intensity ? 0x08 : 0) + (blink ? 0x80 : 0)));
}

void ansi_command(char letter) {
    LocalScreenState& s = runtime_state().screen;
    int p1 = s.params[0], p2 = s.params[1];
    switch (letter) {
    case 'A': goto_xy(where_x(), where_y() - p1); break;
    case 'B': goto_xy(where_x(), where_y() + p1); break;
    case 'C': goto_xy(where_x() + p1, where_y()); break;
    case 'D': goto_xy(where_x() - p1, where_y()); break;
    case 'H':
    case 'f': goto_xy(p2, p1); break;
    case 'J': local_clear_screen(); return;
    case 'K': local_clear_eol(); return;
    case 'm': ansi_sgr(); return;
    case 's':
        s.saved_x = where_x();
        s.saved_y = where_y();
        return;
    case 'u': goto_xy(s.saved_x, s.saved_y); break;
    default: return;
    }
    s.cursor_moved = true;
}

void start_sequence() {
    LocalScreenState& s = runtime_state().screen;
    for (std::uint8_t& p : s.params) p = 1;
    s.param_count = 0;
    s.number = 0;
    s.digit_seen = false;
    s.in_escape = true;
}

// One character of a sequence.
void sequence_char(char c) {
    LocalScreenState& s = runtime_state().screen;
    if (c >= '0' && c <= '9') {
        s.number = static_cast<std::uint16_t>(s.number * 10 + (c - '0'));
        s.digit_seen = true;
    } else if (c == ';') {
        if (s.param_count < 10) {
            ++s.param_count;
            if (s.digit_seen) {
                s.params[s.param_count - 1] = static_cast<std::uint8_t>(s.number > 255 ? 255 : s.number);
                s.digit_seen = false;
            }
            s.number = 0;
        }
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        if (s.param_count < 10 && s.digit_seen) {
            ++s.param_count;
            // The last parameter is limited like the others.
            s.params[s.param_count - 1] = static_cast<std::uint8_t>(s.number > 255 ? 255 : s.number);
        }
        s.in_escape = false;
        ansi_command(c);
    }
}

void ansi_write(std::string_view text) {
    LocalScreenState& s = runtime_state().screen;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!s.in_escape) {
            std::size_t esc = text.find('\x1b', i);
            if (esc == std::string_view::npos) {
                crt_write(text.substr(i));
                return;
            }
            crt_write(text.substr(i, esc - i));
            start_sequence();
            // The byte after ESC (normally "[") is skipped unseen when this
            // write holds it; a sequence continued in the next write goes
            // on with that write's first byte.
            i = esc + 2;
            continue;
        }
        sequence_char(text[i++]);
    }
}

}  // namespace

void local_screen_init() {
    LocalScreenState& s = runtime_state().screen;
    if (dos_env("PCB").find("/BIO") != std::string::npos)
        s.direct_video = false;
    else if (!dos_env("OVCRT").empty())
        s.direct_video = false;
    crt_set_direct_video(s.direct_video);
    std::uint8_t attr = text_attr();
    s.ansi_fg = attr & 7;
    s.ansi_bg = (attr >> 4) & 7;
    if (s.direct_video && !(bios_data_byte(0x87) & 0x08)) {
        Regs r;
        r.ax = 0x1130;
        r.set_bh(0);
        r.set_dl(static_cast<std::uint8_t>(s.caller_rows + 1));
        intr(0x10, r);
        s.caller_rows = static_cast<std::uint8_t>(r.dl() - 1);
    }
    full_window();
}

void con_write(std::string_view text) { ansi_write(text); }

void con_write_line(std::string_view text) {
    ansi_write(text);
    ansi_write("\r\n");
}

void local_write(std::string_view text) { crt_write(text); }

int caller_rows() { return runtime_state().screen.caller_rows; }

std::uint8_t local_read_key() { return crt_readkey(); }
bool local_key_pressed() { return crt_keypressed(); }

void set_window(int x1, int y1, int x2, int y2) { crt_window(x1, y1, x2, y2); }
void full_window() { set_window(1, 1, 80, runtime_state().screen.caller_rows + 2); }
void caller_window(int n) { set_window(1, 1, 80, n); }

void goto_xy(int x, int y) { crt_goto_xy(x < 1 ? 1 : x, y < 1 ? 1 : y); }
int where_x() { return crt_where_x(); }
int where_y() { return crt_where_y(); }

void local_clear_screen() { crt_clr_scr(); }
void local_clear_eol() { crt_clr_eol(); }

void set_hw_cursor(int x, int y) {
    Regs r;
    r.set_ah(0x02);
    r.set_bh(0);
    r.set_dh(static_cast<std::uint8_t>(y - 1));
    r.set_dl(static_cast<std::uint8_t>(x - 1));
    intr(0x10, r);
}

void hide_cursor() { set_hw_cursor(1, runtime_state().screen.caller_rows + 3); }

void attr_bright() { set_text_attr(0x0F); }
void attr_inverse() { set_text_attr(0x70); }
void attr_blink_inverse() { set_text_attr(0xF0); }
void set_text_attr(std::uint8_t attr) { crt_set_text_attr(attr); }
std::uint8_t text_attr() { return crt_text_attr(); }
void save_attr() { runtime_state().screen.saved_attribute = text_attr(); }
void restore_attr() { set_text_attr(static_cast<std::uint8_t>(runtime_state().screen.saved_attribute)); }
std::uint8_t saved_attr() { return static_cast<std::uint8_t>(runtime_state().screen.saved_attribute); }

}  // namespace bc
