// BIOS services beyond the interrupt entry points: the data area bytes and
// the keyboard buffer that the terminal backend fills.
#pragma once

#include <cstdint>

namespace bc {

// A byte of the BIOS data area at segment 0040h: 17h shift flags, 49h video
// mode, 4Ah columns, 84h rows - 1, 87h EGA/VGA information; other bytes 0.
std::uint8_t bios_data_byte(std::uint16_t offset);
// Sets the EGA/VGA information byte (87h), the only one that is not
// derived from the machine's state.
void bios_set_ega_info(std::uint8_t value);

// The keyboard buffer. A key is (scan code << 8) | character; seat 0 is
// the machine's own keyboard, another the served console's seat that typed it.
bool bios_key_push(std::uint16_t key, std::uint16_t seat = 0);  // false when the buffer is full
// Who typed the key waiting first, or the last key taken when none waits.
std::uint16_t bios_key_seat();
int bios_key_count();
int bios_key_room();
void bios_key_clear();

// The PC scan code of an ASCII key on a US keyboard (0 when none).
std::uint8_t pc_scan_of(std::uint8_t ascii);

}  // namespace bc
