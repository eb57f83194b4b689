// Key input and the line editor.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"
#include "serial/port.h"  // LOST_CARRIER, which get_key returns

namespace bc {

bool key_available();
std::uint8_t get_key();
void keyboard_time_expired();
void input_line(Str255& buffer, int max, bool echo, bool auto_enter);
// True for the line input_line leaves when the call must end (LOST_CARRIER
// alone): never a typed text.
bool call_ended(std::string_view line);
void line_input(Str255& buffer, int max);
void request_redisplay();
void next_word(Str255& word, Str255& text);
void get_answer();
void unget_answer();

}  // namespace bc
