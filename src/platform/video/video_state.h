// The video room's part of the platform record: the text screen of page 0
// and the text-console layer drawn on it.
#pragma once

#include <array>
#include <cstdint>

namespace bc {

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_MAX_ROWS = 50;
constexpr int SCREEN_CELLS = SCREEN_COLS * SCREEN_MAX_ROWS;

struct VideoCell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const VideoCell&) const = default;
};

constexpr std::array<std::uint8_t, SCREEN_MAX_ROWS> rows_in_order() {
    std::array<std::uint8_t, SCREEN_MAX_ROWS> a{};
    for (int i = 0; i < SCREEN_MAX_ROWS; ++i) a[i] = static_cast<std::uint8_t>(i);
    return a;
}

struct VideoState {
    int rows = 25;
    std::uint8_t mode = 3;  // 3 colour text, 7 monochrome text
    // The cells, a screen row's 80 at a time in the slot row_slot names: a
    // scroll of whole rows moves the slots, not the cells. Read them with
    // video_row().
    VideoCell cells[SCREEN_CELLS];
    std::array<std::uint8_t, SCREEN_MAX_ROWS> row_slot = rows_in_order();
    // Cells changed since the renderer last drew them, by screen position,
    // and screen rows changed whole (scrolled).
    bool dirty[SCREEN_CELLS] = {};
    bool row_dirty[SCREEN_MAX_ROWS] = {};
    bool row_has_dirty[SCREEN_MAX_ROWS] = {};  // some of its cells are marked
    bool any_dirty = true;
    bool all_dirty = true;
    // The hardware cursor of page 0, from 0. A row at or past `rows` hides it.
    int cursor_col = 0;
    int cursor_row = 0;
    bool cursor_dirty = true;
    // Counts every change of a cell, the cursor or the rows: a seat that
    // keeps its own copy of the screen looks again only when it moved.
    std::uint32_t changes = 0;
    // Counts the lines the screen went on by (the cursor to another row, a
    // scroll): a seat drawing while the door is busy looks at the clock
    // once a line, not for every text shown.
    std::uint32_t lines = 0;

    // The text-console layer: window and cursor from 1, in screen
    // coordinates; the cursor is kept here and copied to the hardware
    // cursor after every operation.
    int win_x1 = 1, win_y1 = 1, win_x2 = SCREEN_COLS, win_y2 = 25;
    int cur_x = 1, cur_y = 1;
    std::uint8_t text_attr = 0x07;
    bool direct_video = true;
    std::uint8_t pending_scan = 0;  // second half of an extended key
    bool scan_pending = false;
};

// The cells of screen row `row` (from 0), left to right.
inline VideoCell* video_row(VideoState& v, int row) { return v.cells + v.row_slot[row] * SCREEN_COLS; }
inline const VideoCell* video_row(const VideoState& v, int row) { return v.cells + v.row_slot[row] * SCREEN_COLS; }

}  // namespace bc
