// The sysop's function keys.
#pragma once

#include <cstdint>

namespace bc {

void sysop_key();
void sysop_key_action(std::uint8_t scan);

}  // namespace bc
