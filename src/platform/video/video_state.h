// The video room's part of the platform record: the text screen of page 0
// and the text-console layer drawn on it.
#pragma once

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

struct VideoState {
    int rows = 25;
    std::uint8_t mode = 3;  // 3 colour text, 7 monochrome text
    VideoCell cells[SCREEN_CELLS];
    // Cells changed since the renderer last drew them.
    bool dirty[SCREEN_CELLS] = {};
    bool any_dirty = true;
    bool all_dirty = true;
    // The hardware cursor of page 0, from 0. A row at or past `rows` hides it.
    int cursor_col = 0;
    int cursor_row = 0;
    bool cursor_dirty = true;
    // Counts every change of a cell, the cursor or the rows: a seat that
    // keeps its own copy of the screen looks again only when it moved.
    std::uint32_t changes = 0;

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

}  // namespace bc
