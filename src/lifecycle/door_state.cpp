#include "lifecycle/door_state.h"

#include <new>

namespace bc {

namespace {
// One record for the whole run, reset in place: the parts' references stay
// good, and an accessor is a load instead of a call.
DoorState g_state;
}  // namespace

namespace door_state_parts {
RuntimeState& runtime = g_state.runtime;
PcbState& pcbfiles = g_state.pcbfiles;
DisplayState& display = g_state.display;
InputState& input = g_state.input;
SerialState& serial = g_state.serial;
ConsoleState& console = g_state.console;
DispfileState& dispfile = g_state.dispfile;
FileservState& fileserv = g_state.fileserv;
LifecycleState& lifecycle = g_state.lifecycle;
DoorAppState& door = g_state.door;
}  // namespace door_state_parts

void door_state_reset() {
    g_state.~DoorState();
    new (&g_state) DoorState();
}

}  // namespace bc
