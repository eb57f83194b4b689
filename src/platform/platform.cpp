#include "platform/platform.h"

#include <memory>

#include "platform/interrupts.h"
#include "platform/platform_state.h"

namespace bc {

namespace {
std::unique_ptr<Platform> g_owned;
}  // namespace

Platform* platform_detail::installed = nullptr;

Platform& platform_detail::first_use() {
    if (!installed) {
        g_owned = std::make_unique<Platform>();
        installed = g_owned.get();
    }
    return *installed;
}

void platform_install(Platform* p) { platform_detail::installed = p; }

void intr(std::uint8_t vector, Regs& r) {
    switch (vector) {
    case 0x10: bios_int10(r); break;
    case 0x14: fossil_int14(r); break;
    case 0x15: bios_int15(r); break;
    case 0x16: bios_int16(r); break;
    case 0x17: bios_int17(r); break;
    case 0x1A: bios_int1a(r); break;
    case 0x21: dos_int21(r); break;
    default: break;  // FEh (DoubleDOS) and others: nothing answers
    }
}

}  // namespace bc
