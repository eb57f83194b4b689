// The translation step in front of every shown text, with its trace.
#pragma once

#include "runtime/text.h"

namespace bc {

void translate(Str255& text);

}  // namespace bc
