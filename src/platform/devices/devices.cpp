// Placeholder until the devices room is built.
#include "platform/platform.h"

namespace bc {
std::uint8_t port_in(std::uint16_t) { return 0xFF; }
void port_out(std::uint16_t, std::uint8_t) {}
void cpu_cli() {}
void cpu_sti() {}
bool cpu_interrupts_enabled() { return true; }
InterruptHandler get_vector(std::uint8_t) { return nullptr; }
void set_vector(std::uint8_t, InterruptHandler) {}
}  // namespace bc
