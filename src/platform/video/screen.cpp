// The text screen of page 0, kept in the platform record and drawn by the
// terminal backend from its dirty marks.
#include <algorithm>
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
    int i = row * SCREEN_COLS + col;
    if (v.cells[i] == c) return;
    v.cells[i] = c;
    v.dirty[i] = true;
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
    return vs().cells[row * SCREEN_COLS + col];
}

void video_put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
    if (!on_screen(col, row)) return;
    set_cell(col, row, VideoCell{ch, attr});
}

namespace {

// Row `to` of columns left..right takes the cells of row `from` (or blanks
// of `attr` when from is -1), moved at once; only a row that changes is
// marked for the renderer.
void move_row(VideoState& v, int to, int from, int left, int right, std::uint8_t attr) {
    static_assert(sizeof(VideoCell) == 2, "cells compare and move as bytes");
    VideoCell* dst = v.cells + to * SCREEN_COLS + left;
    auto n = static_cast<std::size_t>(right - left + 1);
    if (from >= 0) {
        const VideoCell* src = v.cells + from * SCREEN_COLS + left;
        if (std::memcmp(src, dst, n * sizeof(VideoCell)) == 0) return;
        std::memmove(dst, src, n * sizeof(VideoCell));
    } else {
        VideoCell blank{' ', attr};
        if (std::all_of(dst, dst + n, [&](const VideoCell& c) { return c == blank; })) return;
        std::fill(dst, dst + n, blank);
    }
    std::memset(v.dirty + to * SCREEN_COLS + left, 1, n);
    v.any_dirty = true;
    ++v.changes;
}

}  // namespace

void video_scroll_up(int left, int top, int right, int bottom, int lines, std::uint8_t attr) {
    if (!clip(left, top, right, bottom)) return;
    VideoState& v = vs();
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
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
    for (int row = bottom; row >= top; --row) {
        int from = row - lines;
        move_row(v, row, from >= top ? from : -1, left, right, attr);
    }
}

void video_set_cursor(int col, int row) {
    VideoState& v = vs();
    if (v.cursor_col == col && v.cursor_row == row) return;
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
