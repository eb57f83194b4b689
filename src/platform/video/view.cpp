// Implements `view.h`.
#include "platform/video/view.h"

#include <algorithm>

#include "platform/video/video_state.h"

namespace bc {

namespace {

// Moves a window of `size` over `total` places as little as needed to keep
// `at` inside it.
int follow(int start, int size, int total, int at) {
    if (size <= 0) return 0;
    if (at >= 0 && at < total) {
        if (at < start) start = at;
        if (at >= start + size) start = at - size + 1;
    }
    return std::clamp(start, 0, std::max(total - size, 0));
}

}  // namespace

bool view_place(ScreenView& v, int screen_rows, int width, int height, int cursor_col, int cursor_row) {
    ScreenView n = v;
    n.screen_rows = screen_rows;
    height = std::max(height, 0);
    width = std::max(width, 0);
    n.kept = std::min(VIEW_KEPT_ROWS, std::min(height, screen_rows));
    int area = screen_rows - n.kept;  // the caller's area
    n.body = std::min(height - n.kept, area);
    // A cursor in the kept rows (while they are drawn) or hidden moves nothing.
    bool in_area = cursor_row >= 0 && cursor_row < area && cursor_col >= 0 && cursor_col < SCREEN_COLS;
    n.top = follow(v.top, n.body, area, in_area ? cursor_row : -1);
    n.cols = std::min(width, SCREEN_COLS);
    n.left = follow(v.left, n.cols, SCREEN_COLS, in_area ? cursor_col : -1);
    n.rows_cut = n.body < area;
    n.cols_cut = n.cols < SCREEN_COLS;
    bool moved = n.top != v.top || n.left != v.left || n.body != v.body || n.kept != v.kept || n.cols != v.cols ||
                 n.screen_rows != v.screen_rows;
    v = n;
    return moved;
}

int view_screen_row(const ScreenView& v, int term_row) {
    if (term_row < 0) return -1;
    if (term_row < v.body) return v.top + term_row;
    if (term_row < v.body + v.kept) return v.screen_rows - v.kept + (term_row - v.body);
    return -1;
}

int view_term_row(const ScreenView& v, int screen_row) {
    int area = v.screen_rows - v.kept;
    if (screen_row >= area && screen_row < v.screen_rows) return v.body + (screen_row - area);
    if (screen_row >= v.top && screen_row < v.top + v.body) return screen_row - v.top;
    return -1;
}

char view_cut_mark(const ScreenView& v) {
    if (v.rows_cut) return '^';
    if (v.cols_cut) return '>';
    return 0;
}

}  // namespace bc
