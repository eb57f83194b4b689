// Display files keep their state per call; nothing lives for the run.
#pragma once

namespace bc {

struct DispfileState {};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern DispfileState& dispfile;
}
inline DispfileState& dispfile_state() { return door_state_parts::dispfile; }

}  // namespace bc
