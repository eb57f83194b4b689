// Implements `screen_ansi.h`.
#include "sysop/web/screen_ansi.h"

#include "platform/video/cp437.h"

namespace web {

namespace {

// The PC's colour numbers (blue 1, red 4) in ANSI's order (red 1, blue 4);
// the mapping is its own inverse.
constexpr std::uint8_t PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void move_to(std::string& out, int row, int col) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

}  // namespace

std::string attr_sgr(std::uint8_t attr) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    std::string s = "\x1b[0;";
    s += std::to_string(fg < 8 ? 30 + PC_TO_ANSI[fg] : 90 + PC_TO_ANSI[fg - 8]);
    s += ";" + std::to_string(40 + PC_TO_ANSI[bg]);
    if (attr & 0x80) s += ";5";
    return s + "m";
}

std::string ScreenToAnsi::update(const bc::WireScreen& now, bool whole) {
    if (!drawn_ || now.rows != shown_.rows) whole = true;
    std::string out;
    int attr = -1, at_row = -1, at_col = -1;
    for (int row = 0; row < now.rows; ++row) {
        for (int col = 0; col < bc::SCREEN_COLS; ++col) {
            const bc::VideoCell& c = now.cells[row * bc::SCREEN_COLS + col];
            if (!whole && c == shown_.cells[row * bc::SCREEN_COLS + col]) continue;
            if (out.empty()) out = "\x1b[?25l";  // no cursor flying about while drawing
            if (row != at_row || col != at_col) move_to(out, row, col);
            if (c.attr != attr) out += attr_sgr(c.attr);
            attr = c.attr;
            bc::utf8_append(out, bc::cp437_to_unicode(c.ch));
            at_row = row;
            at_col = col + 1;
        }
    }
    bool cursor_moved = now.cursor_col != shown_.cursor_col || now.cursor_row != shown_.cursor_row;
    if (out.empty() && !cursor_moved && !whole) return out;
    if (now.cursor_row >= 0 && now.cursor_col >= 0 && now.cursor_row < now.rows) {
        move_to(out, now.cursor_row, now.cursor_col);
        out += "\x1b[?25h";
    } else {
        out += "\x1b[?25l";
    }
    shown_ = now;
    drawn_ = true;
    return out;
}

}  // namespace web
