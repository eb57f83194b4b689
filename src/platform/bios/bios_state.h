// The bios room's part of the platform record.
#pragma once

#include <cstdint>

namespace bc {

constexpr int KEY_BUFFER_SIZE = 256;

struct BiosState {
    // The keyboard buffer: scan code in the high byte, character in the low
    // byte (0 for an extended key). Larger than the PC's 15 keys so that no
    // key is lost while the door is busy.
    std::uint16_t keys[KEY_BUFFER_SIZE] = {};
    // Who typed each key: 0 the machine's own keyboard, else the seat of
    // the served console that sent it; and who typed the last key taken.
    std::uint16_t key_seats[KEY_BUFFER_SIZE] = {};
    std::uint16_t last_key_seat = 0;
    int key_head = 0;
    int key_count = 0;
    std::uint8_t shift_flags = 0;
    // 0040h:0087h, the EGA/VGA information byte: bit 3 clear while an
    // EGA or VGA adapter is the active display.
    std::uint8_t ega_info = 0x60;
    std::uint32_t video_calls = 0;  // int 10h calls made, for the BIOS output path
};

}  // namespace bc
