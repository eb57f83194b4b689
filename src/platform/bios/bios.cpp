// Placeholder until the BIOS keyboard, video and printer are built.
#include "platform/interrupts.h"

namespace bc {
void bios_int10(Regs&) {}
void bios_int16(Regs&) {}
void bios_int17(Regs& r) { r.set_ah(1); }
}  // namespace bc
