// The sysop's function keys.
#pragma once

#include <cstdint>

#include "pcbfiles/fields.h"

namespace bc {

// Scan codes of the keys the table knows.
constexpr std::uint8_t SCAN_KEY_F2 = 0x3C, SCAN_KEY_F3 = 0x3D, SCAN_KEY_F4 = 0x3E, SCAN_KEY_F5 = 0x3F,
                       SCAN_KEY_F7 = 0x41, SCAN_KEY_F8 = 0x42, SCAN_KEY_F9 = 0x43, SCAN_KEY_F10 = 0x44;
constexpr std::uint8_t SCAN_KEY_UP = 0x48, SCAN_KEY_DOWN = 0x50, SCAN_KEY_HOME = 0x47, SCAN_KEY_PGUP = 0x49,
                       SCAN_KEY_PGDN = 0x51;
constexpr std::uint8_t SCAN_KEY_ALT_I = 0x17, SCAN_KEY_ALT_P = 0x19, SCAN_KEY_ALT_F = 0x21, SCAN_KEY_ALT_X = 0x2D,
                       SCAN_KEY_ALT_B = 0x30, SCAN_KEY_ALT_N = 0x31, SCAN_KEY_ALT_M = 0x32;
constexpr std::uint8_t SCAN_KEY_SHIFT_F1 = 0x54, SCAN_KEY_SHIFT_F10 = 0x5D;

void sysop_key();
void sysop_key_action(std::uint8_t scan);

void lock_out_caller();
void input_from_file();
void memory_line();
void toggle_pcb_flag(Field flag);
void toggle_letter_flag(Field flag, char letter);

}  // namespace bc
