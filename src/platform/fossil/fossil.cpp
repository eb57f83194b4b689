// No FOSSIL driver answers yet.
#include "platform/interrupts.h"

namespace bc {
void fossil_int14(Regs&) {}
}  // namespace bc
