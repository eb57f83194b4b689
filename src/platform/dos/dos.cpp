// Placeholder until the DOS room is built.
#include "platform/interrupts.h"
#include "platform/platform.h"

namespace bc {
void dos_int21(Regs& r) { r.set_carry(true); r.ax = 1; }
FarPtr far_ptr(const void*) { return {}; }
void* far_resolve(FarPtr) { return nullptr; }
}  // namespace bc
