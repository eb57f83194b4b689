// Macro expansion: $..$ and @..@ names, colour macros, action macros and
// the message parameters.
#pragma once

#include "runtime/text.h"

namespace bc {

void expand_macros(Str255& text);

}  // namespace bc
