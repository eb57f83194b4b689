// The PC text screen (80 columns, 25/43/50 rows, character and attribute
// cells, the page 0 cursor) and the text-console layer above it: a window,
// a cursor inside it, the text attribute, text output with CR/LF/BS/BEL,
// clearing, and key input with the extended-key protocol.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/video/video_state.h"

namespace bc {

// ---- the screen (columns and rows from 0) -----------------------------------
int video_rows();
// 25, 43 or 50 rows; other values are taken as 25. Cells keep their
// contents; the console window becomes the whole screen.
void video_set_rows(int rows);
std::uint8_t video_mode();
void video_set_mode(std::uint8_t mode);

VideoCell video_cell(int col, int row);  // a blank for a place off the screen
void video_put(int col, int row, std::uint8_t ch, std::uint8_t attr);
// The characters from col on in one attribute, as far as the row goes.
void video_put_text(int col, int row, std::string_view text, std::uint8_t attr);
// Scrolls the rectangle up (or down) by `lines`, filling with blanks of
// `attr`; 0 lines, or as many as the rectangle has rows, clears it.
void video_scroll_up(int left, int top, int right, int bottom, int lines, std::uint8_t attr);
void video_scroll_down(int left, int top, int right, int bottom, int lines, std::uint8_t attr);
void video_set_cursor(int col, int row);
int video_cursor_col();
int video_cursor_row();
bool video_cursor_visible();
void video_mark_all_dirty();

// A row as its 80 CP437 bytes, or as UTF-8 with trailing blanks removed.
std::string video_row_text(int row);
std::string video_row_utf8(int row);
std::uint8_t video_attr(int col, int row);

// ---- the text-console layer (columns and rows from 1) -----------------------
void crt_set_direct_video(bool on);  // false: every write goes through int 10h
bool crt_direct_video();
// An invalid window is ignored; a valid one homes the cursor.
void crt_window(int x1, int y1, int x2, int y2);
int crt_win_x1();
int crt_win_y1();
int crt_win_x2();
int crt_win_y2();
void crt_goto_xy(int x, int y);  // in the window; outside it: ignored
int crt_where_x();
int crt_where_y();
void crt_set_text_attr(std::uint8_t attr);
std::uint8_t crt_text_attr();
void crt_write(std::string_view text);
void crt_clr_scr();
void crt_clr_eol();
bool crt_keypressed();
std::uint8_t crt_readkey();  // extended keys: 0, then the scan code

}  // namespace bc
