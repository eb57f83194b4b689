// Reader of PCBoard's line-per-value text files.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"
#include "runtime/util.h"

namespace bc {

extern const char END_OF_FILE_TEXT[2];

void open_record_file(std::string_view name);
bool record_eof();
void close_record_file();
Str255 read_line_text(std::uint16_t capacity);
void strip_comment(Str255& t);
Str255 read_setting_text(std::uint16_t capacity);
void skip_line();
void skip_lines(std::int16_t n);
std::int16_t read_int_line();
std::int32_t read_long_line();
bool read_flag_line();
void read_text_copy(HeapText& p);
Str255 read_field(std::uint16_t m);
Str255 read_dir_field();
std::int16_t read_int_field();

}  // namespace bc
