// Macro expansion: $..$ and @..@ names, colour macros, action macros and
// the message parameters.
#pragma once

#include <string_view>

#include "runtime/text.h"

namespace bc {

void expand_macros(Str255& text);

// The macros whose values are the caller's data or paths (names, city,
// phones, typed text, speeds, directories), and their current values. A
// command line passes these as parameters, never as command text.
extern const char* const CALLER_MACROS[18];
Str128 caller_macro_value(std::string_view name);

}  // namespace bc
