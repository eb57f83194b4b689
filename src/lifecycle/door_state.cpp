#include "lifecycle/door_state.h"

#include <memory>

namespace bc {

namespace {
std::unique_ptr<DoorState> g_state;
}

DoorState& ds() {
    if (!g_state) g_state = std::make_unique<DoorState>();
    return *g_state;
}

RuntimeState& runtime_state() { return ds().runtime; }
PcbState& pcbfiles_state() { return ds().pcbfiles; }
DisplayState& display_state() { return ds().display; }
InputState& input_state() { return ds().input; }
SerialState& serial_state() { return ds().serial; }
ConsoleState& console_state() { return ds().console; }
DispfileState& dispfile_state() { return ds().dispfile; }
FileservState& fileserv_state() { return ds().fileserv; }
LifecycleState& lifecycle_state() { return ds().lifecycle; }
DoorAppState& door_app_state() { return ds().door; }

void door_state_reset() { g_state = std::make_unique<DoorState>(); }

}  // namespace bc
