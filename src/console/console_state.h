// The sysop console's part of DoorState.
#pragma once

#include <cstdint>

#include "console/console_hooks.h"
#include "runtime/text.h"

namespace bc {

struct ConsoleState {
    std::uint16_t status_page = 0;
    std::uint16_t areas_offset = 0;
    Text<76> areas_ruler;  // six blanks, then the 70 ruler positions
    std::uint8_t current_node_letter = 0xFF;
    std::int32_t last_request_check = 0;
    ConsoleHooks hooks;
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern ConsoleState& console;
}
inline ConsoleState& console_state() { return door_state_parts::console; }

}  // namespace bc
