// The sysop console's part of DoorState.
#pragma once

#include <cstdint>

namespace bc {

struct ConsoleState {
    std::uint16_t status_page = 0;
    std::uint16_t areas_offset = 0;
    std::uint8_t current_node_letter = 0xFF;
    std::int32_t last_request_check = 0;
};

// This part of the run's DoorState (defined beside DoorState).
ConsoleState& console_state();

}  // namespace bc
