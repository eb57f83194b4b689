// The serial communications' part of DoorState.
#pragma once

#include <cstdint>

namespace bc {

struct Ring {
    std::uint16_t head = 0;
    std::uint16_t tail = 0;
    std::int16_t count = 0;
    std::uint8_t data[3000] = {0};
};

struct SerialState {
    std::int16_t com_port = 0;
    bool use_fossil = true;
    bool seven_bit = false;  // a seven-bit line: PCBOARD.SYS graphics "7"
    Ring rx_ring;
    Ring tx_ring;
};

// This part of the run's DoorState (defined beside DoorState).
SerialState& serial_state();

}  // namespace bc
