// The sysop's local screen: everything the door writes to the standard
// output goes through con_write(), which interprets the ANSI colour and
// cursor sequences in it and renders them on the PC text screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace bc {

void local_screen_init();

// The standard output. Text is shown at once.
void con_write(std::string_view text);
void con_write_line(std::string_view text);  // text, CR, LF
// Text for the sysop alone, written as it is: no sequence in it is
// interpreted.
void local_write(std::string_view text);
// R: the rows of the caller window; the status rows are R + 1 and R + 2.
int caller_rows();

// Local keyboard: extended keys arrive as 0 followed by the scan code.
std::uint8_t local_read_key();
bool local_key_pressed();

void set_window(int x1, int y1, int x2, int y2);
void full_window();
void caller_window(int n);
void goto_xy(int x, int y);
int where_x();
int where_y();
void local_clear_screen();
void local_clear_eol();
void set_hw_cursor(int x, int y);
void hide_cursor();
void attr_bright();
void attr_inverse();
void attr_blink_inverse();
void set_text_attr(std::uint8_t attr);
std::uint8_t text_attr();
void save_attr();
void restore_attr();
std::uint8_t saved_attr();

}  // namespace bc
