// The one output path to the caller and the local screen, and the caller
// log writer.
#pragma once

#include <string_view>

namespace bc {

void display_raw(std::string_view text);
void display_char(char ch);
void newline();
void display_translated(std::string_view text);
void display_translated_line(std::string_view text);
void display(std::string_view text);
void display_line(std::string_view text);
void beep();
void display_spaces(int n);
void display_space();
void erase_line(int extra);
void printer_write(std::string_view text);
void log_line(std::string_view text);
void log_message(std::string_view text, bool echo);

// Registers the output path with the runtime below it (start-up and tests).
void display_register_hooks();

}  // namespace bc
