// The PC's devices behind port_in/port_out: the 8259 interrupt controller
// (20h, 21h), timer channel 2 (42h, 43h) with the speaker gate (61h), and
// the printer port; further device models claim port ranges of their own.
#pragma once

#include <cstdint>

#include "platform/devices/devices_state.h"

namespace bc {

// A device model claims ports first..first+count-1. A later claim of the
// same first port replaces the earlier one; false when the table is full.
bool port_map(std::uint16_t first, std::uint16_t count, PortReadFn read, PortWriteFn write,
              void* device = nullptr);
// A UART claims its eight registers from base on; while it answers on all
// of them the port accesses reach it directly.
bool port_map_uart(std::uint16_t base, Uart& uart);

// Something may be due: an interrupt request that the flag lets through,
// bytes on a wire. The next touch of the machine looks.
[[gnu::always_inline]] inline void devices_look_now(DevicesState& d) {
    if (d.touches_to_look >= 0) {
        d.serve_after = d.touches_to_look + 1;
        d.touches_to_look = -1;
    }
}
// The lines were just served: the next serve is a full count away.
inline void devices_served(DevicesState& d) {
    if (d.touches_to_look >= 0)
        d.touches_to_look = SERVE_EVERY - 1;
    else
        d.serve_after = SERVE_EVERY;
}

// Interrupt lines 0-7 of the primary controller. A rising line requests
// the interrupt; a line dropped before it was delivered withdraws it.
void pic_raise(int irq);
void pic_lower(int irq);
// The same on a given controller record, for a device that drives its line
// once per byte: `irq` must be 0-7.
[[gnu::always_inline]] inline void pic_drive_line(PicState& p, unsigned irq, bool high) {
    auto bit = static_cast<std::uint16_t>(1u << (irq & 7));
    if (high) {
        p.irr = static_cast<std::uint16_t>(p.irr | (bit & ~p.lines));  // edge triggered
        p.lines = static_cast<std::uint16_t>(p.lines | bit);
    } else {
        p.lines = static_cast<std::uint16_t>(p.lines & ~bit);
        p.irr = static_cast<std::uint16_t>(p.irr & ~bit);
    }
}
inline void pic_drive(PicState& p, int irq, bool high) {
    if (irq >= 0 && irq <= 7) pic_drive_line(p, static_cast<unsigned>(irq), high);
}
// Runs the pending interrupts that the mask, the interrupts in service and
// the interrupt flag allow. The platform calls it where the program
// touches the machine (sti, port I/O, the idle wait).
void devices_poll();

// The speaker as the timer and port 61h drive it.
bool speaker_sounding();
std::uint16_t speaker_divisor();  // of the sounding tone; 0 means 65536
double speaker_frequency();       // Hz; 0 when silent
constexpr double PIT_HZ = 1193182.0;

// The printer port (int 17h): the status after printing one character,
// and the status alone. Bit 0 is the time-out bit.
std::uint8_t printer_put(std::uint16_t port, std::uint8_t ch);
std::uint8_t printer_status(std::uint16_t port);
constexpr std::uint8_t PRINTER_READY = 0x90;    // not busy, selected
constexpr std::uint8_t PRINTER_ABSENT = 0x09;   // time-out, I/O error

}  // namespace bc
