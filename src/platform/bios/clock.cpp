// The BIOS clock (int 1Ah) and the system services (int 15h), both read
// from the one time source.
#include "platform/host/host.h"
#include "platform/interrupts.h"

namespace bc {

namespace {

std::uint8_t bcd(int v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

}  // namespace

void bios_int1a(Regs& r) {
    switch (r.ah()) {
    case 0x00: {
        std::int64_t ms = ms_of_day(host_local_time());
        auto ticks = static_cast<std::uint32_t>(ms * TICKS_PER_DAY / MS_PER_DAY);
        r.cx = static_cast<std::uint16_t>(ticks >> 16);
        r.dx = static_cast<std::uint16_t>(ticks & 0xFFFF);
        r.set_al(0);  // midnight is not tracked
        break;
    }
    case 0x02: {
        LocalTime t = host_local_time();
        r.set_ch(bcd(t.hour));
        r.set_cl(bcd(t.minute));
        r.set_dh(bcd(t.second));
        r.set_dl(0);
        r.set_carry(false);
        break;
    }
    case 0x04: {
        LocalTime t = host_local_time();
        r.set_ch(bcd(t.year / 100));
        r.set_cl(bcd(t.year % 100));
        r.set_dh(bcd(t.month));
        r.set_dl(bcd(t.day));
        r.set_carry(false);
        break;
    }
    default: break;  // setting the clock: the host's clock is not ours
    }
}

void bios_int15(Regs& r) {
    // No DESQview: its probe (AX=1022h) and its give-up-the-slice call
    // (AX=1000h) leave every register as it is, so BX stays 0.
    if (r.ah() == 0x10) return;
    r.set_ah(0x86);  // function not supported
    r.set_carry(true);
}

}  // namespace bc
