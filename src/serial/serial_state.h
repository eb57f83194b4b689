// The serial communications' part of DoorState.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/regs.h"

namespace bc {

constexpr std::uint16_t RING_SIZE = 3000;

// A ring's byte is no character type: a store into the ring then cannot
// stand for any other object, and the ring's counts stay in registers
// over the per-byte loops.
enum class RingByte : std::uint8_t {};

struct Ring {
    std::uint16_t head = 0;  // next position to fill
    std::uint16_t tail = 0;  // next position to take
    std::int16_t count = 0;
    RingByte data[RING_SIZE] = {};
};

constexpr std::uint16_t NO_COM_BASE = 0xFFFF;  // -1: no port open

struct SerialState {
    std::int16_t com_port = 0;
    bool use_fossil = true;
    // A wait for the line to take output ran out: the call is over, as if
    // the carrier had gone, and nothing more is sent.
    bool output_given_up = false;
    bool seven_bit = false;  // a seven-bit line: PCBOARD.SYS graphics "7"
    bool line_opened = false;  // the caller's line was opened this run: from then on it has a carrier to lose
    // NOCD as last read, and the environment's count it was read at: the
    // carrier is asked for at every key and every line.
    bool nocd_known = false;
    bool nocd = false;
    std::uint32_t nocd_env_changes = 0;
    Ring rx_ring;
    Ring tx_ring;

    // The UART driver.
    std::uint16_t com_base = NO_COM_BASE;
    std::int16_t com_irq = -1;
    std::uint8_t com_vector = 0;
    std::uint8_t com_mask_bit = 0;
    bool vector_saved = false;  // a handler of nobody's is null: the flag says it was saved
    InterruptHandler saved_vector = nullptr;
    std::uint8_t saved_lcr = 0;
    std::uint8_t saved_mcr = 0;
    std::uint8_t saved_ier = 0;
    std::uint8_t saved_pic_mask = 0;
    std::uint8_t pause_char = 0x13;
    bool output_paused = false;
    bool tx_busy = false;
    bool flow_shown = false;

    // The FOSSIL driver.
    bool fossil_active = false;
    Regs fossil_regs;
    std::uint8_t fossil_info[19] = {0};
    std::uint8_t fossil_release_fn = 0x1D;
    std::int16_t fossil_flow_mask = -1;
    std::uint16_t fossil_free_adjust = 1;
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern SerialState& serial;
}
inline SerialState& serial_state() { return door_state_parts::serial; }

}  // namespace bc
