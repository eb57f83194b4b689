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

void door_state_reset() { g_state = std::make_unique<DoorState>(); }

}  // namespace bc
