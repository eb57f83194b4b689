// Display files keep their state per call; only the folders where the
// sysop's files are looked for live for the run.
#pragma once

#include <vector>

#include "runtime/text.h"

namespace bc {

struct DispfileState {
    // Where a file named without a folder is looked for, in order; empty:
    // the name as it stands (the current folder).
    std::vector<Str50> folders;
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern DispfileState& dispfile;
}
inline DispfileState& dispfile_state() { return door_state_parts::dispfile; }

}  // namespace bc
