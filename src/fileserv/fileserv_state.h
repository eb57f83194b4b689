// The file services' part of DoorState.
#pragma once

#include "runtime/text.h"

namespace bc {

struct FileservState {
    Str255 flagged_files;
};

// This part of the run's DoorState (defined beside DoorState).
FileservState& fileserv_state();

}  // namespace bc
