#include "platform/platform.h"

#include <pthread.h>

#include <cstdint>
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

std::uint32_t cpu_stack_pointer() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0) return 0;
    char here = 0;
    auto sp = reinterpret_cast<std::uintptr_t>(&here);
    auto base = reinterpret_cast<std::uintptr_t>(low);
    if (sp < base || sp - base > 0xFFFFFFFFu) return 0;
    return static_cast<std::uint32_t>(sp - base);
}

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
