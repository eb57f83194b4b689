// Display files keep their state per call; nothing lives for the run.
#pragma once

namespace bc {

struct DispfileState {};

// This part of the run's DoorState (defined beside DoorState).
DispfileState& dispfile_state();

}  // namespace bc
