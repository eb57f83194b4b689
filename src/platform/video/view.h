// The part of the PC screen that a terminal smaller than it shows. The
// screen's bottom rows (the sysop's status rows) always stay in view, above
// them as many rows of the caller's area as fit, moved only as far as the
// cursor needs: the rows up to the cursor row, where the newest lines are.
// The columns follow the cursor's column the same way. Every terminal of
// the sysop places its view with these calls, so that all show the same.
#pragma once

namespace bc {

// Rows at the bottom of the screen that every view shows.
constexpr int VIEW_KEPT_ROWS = 2;

struct ScreenView {
    int screen_rows = 25;
    int top = 0;    // the first screen row of the caller's area shown
    int body = 0;   // how many of them: terminal rows 0 .. body-1
    int kept = 0;   // then the screen's last `kept` rows
    int left = 0;   // the first screen column shown
    int cols = 0;   // how many columns
    bool rows_cut = false;
    bool cols_cut = false;
};

// Places the view for a terminal of width x height on a screen of
// `screen_rows` rows, the cursor at col, row (from 0; a cursor off the
// screen or in the kept rows leaves the view where it was). True when the
// view moved or changed size: everything shown must be drawn again.
bool view_place(ScreenView& v, int screen_rows, int width, int height, int cursor_col, int cursor_row);
// The screen row on terminal row `term_row`, -1 for none.
int view_screen_row(const ScreenView& v, int term_row);
// The terminal row that shows a screen row, -1 when it is not shown.
int view_term_row(const ScreenView& v, int screen_row);
// The mark a cut view shows in its top right corner: '^' when rows are
// cut, '>' when only columns are, 0 when nothing is.
char view_cut_mark(const ScreenView& v);

}  // namespace bc
