// Display files and help.
#pragma once

#include <string_view>

namespace bc {

constexpr int DISPLAY_TEXT = 1;
constexpr int DISPLAY_SCREEN = 2;
constexpr int DISPLAY_HELP = 4;
constexpr int DISPLAY_RESULT = 5;

void display_file(std::string_view name, int mode);
void display_file_keep_answer(std::string_view name);
void show_help(std::string_view name);
void disp_request(std::string_view name);

}  // namespace bc
