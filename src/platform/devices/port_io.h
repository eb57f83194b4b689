// Port I/O and the CPU's interrupt flag, inline, for the drivers that
// touch the machine several times for every byte they move: the same calls
// as port_in, port_out, cpu_cli and cpu_sti of platform.h. An access to
// the UART last used goes to its registers directly; any other port goes
// through the port table.
#pragma once

#include <cstdint>

#include "platform/devices/uart_access.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace devices_detail {

std::uint8_t port_in_table(std::uint16_t port);
void port_out_table(std::uint16_t port, std::uint8_t value);
// What a touch found due: the lines to serve, interrupts to run, or
// bytes a handler left on a wire.
void touch_due(DevicesState& d);

// A touch of the machine: most find nothing due and cost a decrement.
[[gnu::always_inline]] inline void touch(DevicesState& d) {
    if (--d.touches_to_look < 0) [[unlikely]]
        touch_due(d);
}

inline Uart* fast_uart(const DevicesState& d, std::uint16_t port) {
    return d.fast_uart && static_cast<std::uint16_t>(port - d.fast_base) < 8 ? d.fast_uart : nullptr;
}

}  // namespace devices_detail

[[gnu::always_inline]] inline std::uint8_t io_in(std::uint16_t port) {
    DevicesState& d = pf().devices;
    std::uint8_t v;
    if (Uart* u = devices_detail::fast_uart(d, port)) [[likely]]
        v = uart_read_reg(d, *u, static_cast<unsigned>(port - d.fast_base));
    else
        v = devices_detail::port_in_table(port);
    devices_detail::touch(d);
    return v;
}

[[gnu::always_inline]] inline void io_out(std::uint16_t port, std::uint8_t value) {
    DevicesState& d = pf().devices;
    if (Uart* u = devices_detail::fast_uart(d, port)) [[likely]]
        uart_write_reg(d, *u, static_cast<unsigned>(port - d.fast_base), value);
    else
        devices_detail::port_out_table(port, value);
    devices_detail::touch(d);
}

// Register `reg` (0-7) of the device at `base`, as a driver names its
// UART's registers, for a stretch of accesses that places and moves no
// device (an interrupt handler's loop, a kick, or a single access): where
// they go is looked up once, not at every access. The UART last used gets
// them directly, any other device through the port table; each access
// touches the machine as io_in and io_out do.
class IoWindow {
public:
    [[gnu::always_inline]] explicit IoWindow(std::uint16_t base)
        : d_(pf().devices), base_(base), uart_(d_.fast_uart && base == d_.fast_base ? d_.fast_uart : nullptr) {}

    [[gnu::always_inline]] std::uint8_t in(unsigned reg) {
        std::uint8_t v = uart_ && reg < 8 ? uart_read_reg(d_, *uart_, reg) : slow_in(reg);
        devices_detail::touch(d_);
        return v;
    }
    [[gnu::always_inline]] void out(unsigned reg, std::uint8_t value) {
        if (uart_ && reg < 8)
            uart_write_reg(d_, *uart_, reg, value);
        else
            slow_out(reg, value);
        devices_detail::touch(d_);
    }

    // The UART the accesses reach directly, if any: a stretch may then go
    // on in a UartWindow over it.
    Uart* direct() const { return uart_; }

private:
    // Through the table, which may make the device the direct one.
    std::uint8_t slow_in(unsigned reg) {
        std::uint8_t v = devices_detail::port_in_table(static_cast<std::uint16_t>(base_ + reg));
        if (d_.fast_uart && base_ == d_.fast_base) uart_ = d_.fast_uart;
        return v;
    }
    void slow_out(unsigned reg, std::uint8_t value) {
        devices_detail::port_out_table(static_cast<std::uint16_t>(base_ + reg), value);
        if (d_.fast_uart && base_ == d_.fast_base) uart_ = d_.fast_uart;
    }

    DevicesState& d_;
    std::uint16_t base_;
    Uart* uart_;
};

// An IoWindow's stretch over the UART it reaches directly: the same
// accesses and touches, without asking at each one where they go.
class UartWindow {
public:
    [[gnu::always_inline]] explicit UartWindow(Uart& u) : d_(pf().devices), u_(u) {}

    [[gnu::always_inline]] std::uint8_t in(unsigned reg) {
        std::uint8_t v = uart_read_reg(d_, u_, reg & 7);
        devices_detail::touch(d_);
        return v;
    }
    [[gnu::always_inline]] void out(unsigned reg, std::uint8_t value) {
        uart_write_reg(d_, u_, reg & 7, value);
        devices_detail::touch(d_);
    }

private:
    DevicesState& d_;
    Uart& u_;
};

inline void io_cli() { pf().devices.interrupts_enabled = false; }

[[gnu::always_inline]] inline void io_sti() {
    DevicesState& d = pf().devices;
    d.interrupts_enabled = true;
    if (d.pic.irr & ~d.pic.imr) devices_look_now(d);
    devices_detail::touch(d);
}

// A driver that brackets each of a run of plain stores with cli and sti,
// with no port access between, may make them under one pair while nothing
// can come due before the last sti: how many such pairs that is now (0 or
// 1: one at a time).
[[gnu::always_inline]] inline int io_quiet_pairs() {
    const DevicesState& d = pf().devices;
    return (d.pic.irr & ~d.pic.imr) ? 0 : d.touches_to_look;
}

// The sti that ends `pairs` such pairs made as one: it counts the touches
// of them all, as they would have been counted one by one.
[[gnu::always_inline]] inline void io_sti_after(int pairs) {
    pf().devices.touches_to_look -= pairs - 1;
    io_sti();
}

}  // namespace bc
