// The service routines behind intr(), one per room.
#pragma once

#include "platform/regs.h"

namespace bc {

void dos_int21(Regs& r);     // dos/
void bios_int10(Regs& r);    // bios/ video
void bios_int15(Regs& r);    // bios/ system services
void bios_int16(Regs& r);    // bios/ keyboard
void bios_int17(Regs& r);    // bios/ printer
void bios_int1a(Regs& r);    // bios/ clock
void fossil_int14(Regs& r);  // fossil/

}  // namespace bc
