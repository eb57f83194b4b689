// The file services' part of DoorState.
#pragma once

#include "runtime/text.h"

namespace bc {

struct FileservState {
    Str255 flagged_files;
};

}  // namespace bc
