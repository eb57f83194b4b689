// The 16550's registers as the port accesses reach them: inline, because a
// driver touches them several times for every byte it moves. The rarer
// work behind them (the FIFOs' refill, the line's changes) is in uart.cpp.
#pragma once

#include <cstdint>

#include "platform/devices/devices.h"
#include "platform/devices/uart_regs.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace uart_detail {

constexpr std::uint8_t RX_ERRORS = LSR_PE | LSR_FE | LSR_BI;

inline HostLine* line(const Uart& u) {
    return u.channel >= 1 && u.channel <= LINE_CHANNELS ? pf().lines.lines[u.channel - 1].get() : nullptr;
}
inline bool loop_mode(const Uart& u) { return (u.mcr & MCR_LOOP) != 0; }

// A UART that gave its place up, or moved, leaves its old ports silent.
inline bool answers(const Uart& u, std::uint16_t port) {
    return u.channel != 0 && port >= u.base && port - u.base < 8;
}

[[gnu::always_inline]] inline bool rx_error(const Uart& u) { return u.overrun || (u.rx_count > 0 && (u.rx[u.rx_head].errors & RX_ERRORS)); }

[[gnu::always_inline]] inline std::uint8_t pending_id(const Uart& u) {
    if ((u.ier & IER_RLS) && rx_error(u)) return IIR_RLS;
    if ((u.ier & IER_RDA) && u.rx_count > 0) return u.fifo_on && u.rx_count < u.trigger ? IIR_TIMEOUT : IIR_RDA;
    if ((u.ier & IER_THRE) && u.thre_pending) return IIR_THRE;
    if ((u.ier & IER_MS) && (u.msr & 0x0F)) return IIR_MS;
    return IIR_NONE;
}

// Whether pending_id would name a cause, without ranking them.
[[gnu::always_inline]] inline bool asserts_irq(const Uart& u) {
    if (u.channel == 0 || !(u.mcr & MCR_OUT2)) return false;
    if ((u.ier & IER_THRE) && u.thre_pending) return true;
    if ((u.ier & IER_RDA) && u.rx_count > 0) return true;
    if ((u.ier & IER_MS) && (u.msr & 0x0F)) return true;
    return (u.ier & IER_RLS) && rx_error(u);
}

// A UART's request comes off its line, which falls unless another UART
// holds it.
[[gnu::always_inline]] inline void fall_now(DevicesState& d, Uart& u) {
    unsigned irq = static_cast<unsigned>(u.irq) & 7;
    int& on_line = d.uarts.asserting_on[irq];
    if (--on_line <= 0) {
        on_line = 0;
        pic_drive_line(d.pic, irq, false);
    }
}
// A request an IIR read took off whose line has not fallen yet: a
// handler's loop reads IIR and writes THR for every byte, and the write
// puts the request straight back. Whatever looks at the lines or drives
// them lets the fall happen first.
[[gnu::always_inline]] inline void settle_lines(DevicesState& d) {
    if (int ch = d.uarts.falling) [[unlikely]] {
        d.uarts.falling = 0;
        fall_now(d, d.uarts.ports[ch - 1]);
    }
}

// Puts the UART's request on its IRQ line or takes it off: UARTs that
// share an IRQ share the line.
[[gnu::always_inline]] inline void drive_request(DevicesState& d, Uart& u, bool a) {
    unsigned irq = static_cast<unsigned>(u.irq) & 7;  // a placed UART's is 1-7
    if (a && d.uarts.falling == u.channel) {
        // Back before its line fell: a fall and a rise, which on a line
        // that no other UART holds is one more edge.
        d.uarts.falling = 0;
        u.asserting = true;
        if (d.uarts.asserting_on[irq] == 1) d.pic.irr = static_cast<std::uint16_t>(d.pic.irr | (1u << irq));
        if (d.interrupts_enabled) devices_look_now(d);
        return;
    }
    settle_lines(d);
    u.asserting = a;
    if (a) {
        ++d.uarts.asserting_on[irq];
        pic_drive_line(d.pic, irq, true);  // one request is enough to hold the line high
        if (d.interrupts_enabled) devices_look_now(d);  // with the flag clear, sti looks
    } else {
        fall_now(d, u);
    }
}

// Drives the UART's request after a cause changed; OUT2 gates it onto the
// bus.
[[gnu::always_inline]] inline void update_irq(DevicesState& d, Uart& u) {
    bool a = asserts_irq(u);
    if (a != u.asserting) drive_request(d, u, a);  // else the level stands: no edge, nothing withdrawn
}
inline void update_irq(Uart& u) { update_irq(pf().devices, u); }

std::uint8_t read_lsr(Uart& u);
std::uint8_t read_rbr(Uart& u);
void write_thr_queued(Uart& u, std::uint8_t v);
void write_fcr(Uart& u, std::uint8_t v);
void write_mcr(Uart& u, std::uint8_t v);

// Writes the transmitter and drives the request that follows.
[[gnu::always_inline]] inline void write_thr(DevicesState& d, Uart& u, std::uint8_t v) {
    // The common case of a handler sending one byte per interrupt: straight
    // onto the wire, as the transmitter would put it there. Its holding
    // register is empty again at once: that cause alone may raise the line.
    // (With no line attached the wire's bytes go nowhere when it is flushed.)
    if (u.tx_count == 0 && d.delivering > 0 && u.wire_count < UART_WIRE_SIZE && !loop_mode(u)) {
        u.wire[u.wire_count++] = static_cast<WireByte>(v);
        d.uarts.on_wire = true;
        u.thre_pending = true;
        if (!u.asserting && (u.ier & IER_THRE) && (u.mcr & MCR_OUT2)) drive_request(d, u, true);
        return;
    }
    write_thr_queued(u, v);
    update_irq(d, u);
}

}  // namespace uart_detail

// The registers by their offset. Only an access that changes a cause of
// the interrupt (data, errors, the transmitter, the modem lines, the
// enables, OUT2) drives the line again.
[[gnu::always_inline]] // The UART must be placed (the port table and the direct access reach
// only those).
inline std::uint8_t uart_read_reg(DevicesState& d, Uart& u, unsigned reg) {
    using namespace uart_detail;
    // A driver reads these per byte it sends: nothing to report, no request changes.
    if (reg == UART_LSR && u.rx_count == 0 && !u.overrun) return u.tx_count == 0 ? LSR_THRE | LSR_TEMT : 0;
    if (reg == UART_MSR && !(u.msr & 0x0F)) return u.msr;
    bool dlab = (u.lcr & LCR_DLAB) != 0;
    switch (reg) {
    case UART_RBR: {
        if (dlab) return static_cast<std::uint8_t>(u.divisor & 0xFF);
        std::uint8_t v = read_rbr(u);
        update_irq(d, u);
        return v;
    }
    case UART_IER: return dlab ? static_cast<std::uint8_t>(u.divisor >> 8) : u.ier;
    case UART_IIR: {
        std::uint8_t id = pending_id(u);
        if (id == IIR_THRE) {
            // Reading the cause clears it; of the others only the modem
            // lines' ranks below it and may still hold the line.
            u.thre_pending = false;
            bool a = (u.mcr & MCR_OUT2) && (u.ier & IER_MS) && (u.msr & 0x0F);
            if (!a && u.asserting) {
                settle_lines(d);
                u.asserting = false;
                d.uarts.falling = u.channel;
            } else if (a != u.asserting) {
                drive_request(d, u, a);
            }
        }
        return static_cast<std::uint8_t>(id | (u.fifo_on ? IIR_FIFOS : 0));
    }
    case UART_LCR: return u.lcr;
    case UART_MCR: return u.mcr;
    case UART_LSR: {
        std::uint8_t v = read_lsr(u);
        update_irq(d, u);
        return v;
    }
    case UART_MSR: {
        std::uint8_t v = u.msr;
        u.msr &= 0xF0;
        update_irq(d, u);
        return v;
    }
    case UART_SCR: return u.scr;
    default: return 0xFF;
    }
}

[[gnu::always_inline]] inline void uart_write_reg(DevicesState& d, Uart& u, unsigned reg, std::uint8_t v) {
    using namespace uart_detail;
    bool dlab = (u.lcr & LCR_DLAB) != 0;
    switch (reg) {
    case UART_THR:
        if (dlab) {
            u.divisor = static_cast<std::uint16_t>((u.divisor & 0xFF00) | v);
            return;
        }
        write_thr(d, u, v);
        return;
    case UART_IER:
        if (dlab) {
            u.divisor = static_cast<std::uint16_t>((u.divisor & 0x00FF) | (v << 8));
            return;
        }
        // Enabling the transmitter interrupt with the FIFO empty asks for it at once.
        if ((v & IER_THRE) && !(u.ier & IER_THRE) && u.tx_count == 0) u.thre_pending = true;
        u.ier = static_cast<std::uint8_t>(v & 0x0F);
        break;
    case UART_FCR: write_fcr(u, v); break;
    case UART_LCR: u.lcr = v; return;
    case UART_MCR: write_mcr(u, v); break;
    case UART_SCR: u.scr = v; return;
    default: return;  // LSR and MSR are read-only
    }
    update_irq(d, u);
}

// The same by port, which must be one of the UART's.
inline std::uint8_t uart_port_read(Uart& u, std::uint16_t port) {
    if (!uart_detail::answers(u, port)) return 0xFF;
    return uart_read_reg(pf().devices, u, port - u.base);
}
inline void uart_port_write(Uart& u, std::uint16_t port, std::uint8_t v) {
    if (uart_detail::answers(u, port)) uart_write_reg(pf().devices, u, port - u.base, v);
}

}  // namespace bc
