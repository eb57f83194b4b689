// Placeholder until the BIOS room is built.
#include "platform/interrupts.h"

namespace bc {
void bios_int10(Regs&) {}
void bios_int15(Regs&) {}
void bios_int16(Regs&) {}
void bios_int17(Regs& r) { r.set_ah(1); }
void bios_int1a(Regs& r) { r.cx = 0; r.dx = 0; }
}  // namespace bc
