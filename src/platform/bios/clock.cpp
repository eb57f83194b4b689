// Placeholder until the clock services are built.
#include "platform/interrupts.h"

namespace bc {
void bios_int15(Regs&) {}
void bios_int1a(Regs& r) { r.cx = 0; r.dx = 0; }
}  // namespace bc
