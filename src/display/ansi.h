// ANSI colour sequences and the PC attribute conversion.
#pragma once

#include <string_view>

#include "runtime/text.h"

namespace bc {

Text<30> ansi_colour(std::string_view codes);
Text<20> colour(int n);
Text<20> red();
Text<20> green();
Text<20> yellow();
Text<20> blue();
Text<20> magenta();
Text<20> cyan();
Text<20> white();
Text<20> gray();
void default_colour();
void display_clear_eol();
Text<30> attr_to_ansi(std::string_view code);

}  // namespace bc
