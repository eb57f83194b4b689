// DoorState: the door's one global record, one part per subsystem.
#pragma once

#include "console/console_state.h"
#include "dispfile/dispfile_state.h"
#include "display/display_state.h"
#include "door/door_app_state.h"
#include "fileserv/fileserv_state.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/pcb_state.h"
#include "runtime/runtime_state.h"
#include "serial/serial_state.h"

namespace bc {

struct DoorState {
    RuntimeState runtime;
    PcbState pcbfiles;
    DisplayState display;
    InputState input;
    SerialState serial;
    ConsoleState console;
    DispfileState dispfile;
    FileservState fileserv;
    LifecycleState lifecycle;
    DoorAppState door;
};

// The record of the run is reached through its parts' accessors. Tests
// replace it with a fresh one.
void door_state_reset();

}  // namespace bc
