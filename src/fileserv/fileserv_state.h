// The file services' part of DoorState.
#pragma once

#include "runtime/text.h"

namespace bc {

struct FileservState {
    Str255 flagged_files;
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern FileservState& fileserv;
}
inline FileservState& fileserv_state() { return door_state_parts::fileserv; }

}  // namespace bc
