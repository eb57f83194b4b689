// The text screen of page 0, kept in the platform record and drawn by the
// terminal backend from its dirty marks.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/platform_state.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"

namespace bc {

namespace {

VideoState& vs() { return pf().video; }

bool on_screen(int col, int row) {
    return col >= 0 && col < SCREEN_COLS && row >= 0 && row < vs().rows;
}

void set_cell(int col, int row, VideoCell c) {
    VideoState& v = vs();
    VideoCell& cell = video_row(v, row)[col];
    if (cell == c) return;
    cell = c;
    v.dirty[row * SCREEN_COLS + col] = true;
    v.row_has_dirty[row] = true;
    v.any_dirty = true;
    ++v.changes;
}

// Clips a rectangle to the screen; false when nothing of it is left.
bool clip(int& left, int& top, int& right, int& bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, SCREEN_COLS - 1);
    bottom = std::min(bottom, vs().rows - 1);
    return left <= right && top <= bottom;
}

}  // namespace

int video_rows() { return vs().rows; }

void video_set_rows(int rows) {
    VideoState& v = vs();
    if (rows != 43 && rows != 50) rows = 25;
    v.rows = rows;
    v.win_x1 = 1;
    v.win_y1 = 1;
    v.win_x2 = SCREEN_COLS;
    v.win_y2 = rows;
    v.cur_x = std::min(v.cur_x, SCREEN_COLS);
    v.cur_y = std::min(v.cur_y, rows);
    video_mark_all_dirty();
}

std::uint8_t video_mode() { return vs().mode; }
void video_set_mode(std::uint8_t mode) { vs().mode = mode; }

VideoCell video_cell(int col, int row) {
    if (!on_screen(col, row)) return VideoCell{};
    return video_row(vs(), row)[col];
}

void video_put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
    if (!on_screen(col, row)) return;
    set_cell(col, row, VideoCell{ch, attr});
}

void video_put_text(int col, int row, std::string_view text, std::uint8_t attr) {
    VideoState& v = vs();
    if (row < 0 || row >= v.rows || col < 0) return;
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max(SCREEN_COLS - col, 0)));
    VideoCell* cells = video_row(v, row) + col;
    // Without a branch per cell: text over a blank row matches it at every
    // space, which a branch would guess wrong.
    bool changed = false;
    if (v.all_dirty || v.row_dirty[row]) {
        // The renderer draws the whole row (a scrolled screen's new line):
        // its cells need no marks of their own.
        std::size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Four cells a word: each text byte spread to the low half of
            // its cell, the colour in every high half.
            std::uint64_t colour = 0x0100010001000100ull * attr, differ = 0;
            for (; i + 4 <= n; i += 4) {
                std::uint32_t four;
                std::memcpy(&four, text.data() + i, sizeof four);
                std::uint64_t w = four;
                w = (w | w << 16) & 0x0000FFFF0000FFFFull;
                w = ((w | w << 8) & 0x00FF00FF00FF00FFull) | colour;
                std::uint64_t old;
                auto* bytes = reinterpret_cast<unsigned char*>(cells + i);
                std::memcpy(&old, bytes, sizeof old);
                differ |= old ^ w;
                std::memcpy(bytes, &w, sizeof w);
            }
            changed = differ != 0;
        }
        for (; i < n; ++i) {
            VideoCell c{static_cast<std::uint8_t>(text[i]), attr};
            changed = changed | !(cells[i] == c);
            cells[i] = c;
        }
    } else {
        bool* dirty = v.dirty + row * SCREEN_COLS + col;
        for (std::size_t i = 0; i < n; ++i) {
            VideoCell c{static_cast<std::uint8_t>(text[i]), attr};
            bool differs = !(cells[i] == c);
            cells[i] = c;
            dirty[i] = dirty[i] | differs;
            changed = changed | differs;
        }
        if (changed) v.row_has_dirty[row] = true;
    }
    if (!changed) return;
    v.any_dirty = true;
    ++v.changes;
}

namespace {

// Row `to` of columns left..right takes the cells of row `from` (or blanks
// of `attr` when from is -1), moved at once; only a row that changes is
// marked for the renderer.
void move_row(VideoState& v, int to, int from, int left, int right, std::uint8_t attr) {
    static_assert(sizeof(VideoCell) == 2, "cells compare and move as bytes");
    VideoCell* dst = video_row(v, to) + left;
    auto n = static_cast<std::size_t>(right - left + 1);
    if (from >= 0) {
        const VideoCell* src = video_row(v, from) + left;
        if (std::memcmp(src, dst, n * sizeof(VideoCell)) == 0) return;
        std::memmove(dst, src, n * sizeof(VideoCell));
    } else {
        VideoCell blank{' ', attr};
        if (std::all_of(dst, dst + n, [&](const VideoCell& c) { return c == blank; })) return;
        std::fill(dst, dst + n, blank);
    }
    std::memset(v.dirty + to * SCREEN_COLS + left, 1, n);
    v.row_has_dirty[to] = true;
    v.any_dirty = true;
    ++v.changes;
}

// Whole rows scroll by their slots: the rows that leave take the place of
// the ones that come in, blanked.
void rotate_rows(VideoState& v, int top, int bottom, int lines, bool up, std::uint8_t attr) {
    // A scroll per line of a long screen: the slots move as bytes, and the
    // blank goes in four cells at a time.
    auto n = static_cast<std::size_t>(bottom - top + 1);
    auto k = static_cast<std::size_t>(lines);
    std::uint8_t* slots = v.row_slot.data() + top;
    std::uint8_t leaving[SCREEN_MAX_ROWS];
    if (up) {
        std::memcpy(leaving, slots, k);
        std::memmove(slots, slots + k, n - k);
        std::memcpy(slots + n - k, leaving, k);
    } else {
        std::memcpy(leaving, slots + n - k, k);
        std::memmove(slots + k, slots, n - k);
        std::memcpy(slots, leaving, k);
    }
    static_assert(sizeof(VideoCell) == 2 && SCREEN_COLS % 4 == 0, "a row fills in words of four cells");
    const VideoCell blank{' ', attr};
    VideoCell blanks[4] = {blank, blank, blank, blank};
    for (int i = 0; i < lines; ++i) {
        VideoCell* cells = video_row(v, up ? bottom - i : top + i);
        for (int c = 0; c < SCREEN_COLS; c += 4) std::memcpy(cells + c, blanks, sizeof blanks);
    }
    std::fill(v.row_dirty + top, v.row_dirty + bottom + 1, true);
    v.any_dirty = true;
    ++v.changes;
    ++v.lines;
}

}  // namespace

void video_scroll_up(int left, int top, int right, int bottom, int lines, std::uint8_t attr) {
    if (!clip(left, top, right, bottom)) return;
    VideoState& v = vs();
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
    if (left == 0 && right == SCREEN_COLS - 1 && lines < height) return rotate_rows(v, top, bottom, lines, true, attr);
    for (int row = top; row <= bottom; ++row) {
        int from = row + lines;
        move_row(v, row, from <= bottom ? from : -1, left, right, attr);
    }
}

void video_scroll_down(int left, int top, int right, int bottom, int lines, std::uint8_t attr) {
    if (!clip(left, top, right, bottom)) return;
    VideoState& v = vs();
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
    if (left == 0 && right == SCREEN_COLS - 1 && lines < height) return rotate_rows(v, top, bottom, lines, false, attr);
    for (int row = bottom; row >= top; --row) {
        int from = row - lines;
        move_row(v, row, from >= top ? from : -1, left, right, attr);
    }
}

void video_set_cursor(int col, int row) {
    VideoState& v = vs();
    if (v.cursor_col == col && v.cursor_row == row) return;
    if (v.cursor_row != row) ++v.lines;
    v.cursor_col = col;
    v.cursor_row = row;
    v.cursor_dirty = true;
    ++v.changes;
}

int video_cursor_col() { return vs().cursor_col; }
int video_cursor_row() { return vs().cursor_row; }
bool video_cursor_visible() { return on_screen(vs().cursor_col, vs().cursor_row); }

void video_mark_all_dirty() {
    VideoState& v = vs();
    v.all_dirty = true;
    v.any_dirty = true;
    v.cursor_dirty = true;
    ++v.changes;
}

std::string video_row_text(int row) {
    std::string s;
    for (int col = 0; col < SCREEN_COLS; ++col) s += static_cast<char>(video_cell(col, row).ch);
    return s;
}

std::string video_row_utf8(int row) {
    std::string text = video_row_text(row);
    std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    std::string out;
    for (char c : text) utf8_append(out, cp437_to_unicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::uint8_t video_attr(int col, int row) { return video_cell(col, row).attr; }

}  // namespace bc
