// Port dispatch, the CPU's interrupt flag and vector table, and the
// primary 8259 interrupt controller.
#include "platform/devices/devices.h"

#include "platform/devices/uart.h"
#include "platform/devices/port_io.h"
#include "platform/devices/uart_access.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

std::uint8_t speaker_port_in(std::uint16_t port);
void speaker_port_out(std::uint16_t port, std::uint8_t value);

namespace {

DevicesState& dv() { return pf().devices; }

std::uint8_t pic_in(std::uint16_t port) {
    uart_detail::settle_lines(dv());
    PicState& p = dv().pic;
    if (port == 0x21) return p.imr;
    return p.read_isr ? p.isr : p.irr;
}

void pic_out(std::uint16_t port, std::uint8_t v) {
    uart_detail::settle_lines(dv());
    PicState& p = dv().pic;
    devices_look_now(dv());  // an unmasked line or an end of interrupt may let a request through
    if (port == 0x21) {
        if (p.icw_left > 0) {
            --p.icw_left;  // ICW2 (vector base), ICW3, ICW4: the PC's layout is fixed
            return;
        }
        p.imr = v;
        return;
    }
    if (v & 0x10) {  // ICW1: start of initialisation
        p.imr = 0;
        p.isr = 0;
        p.irr = 0;
        p.read_isr = false;
        p.icw_left = 1 + ((v & 0x02) ? 0 : 1) + ((v & 0x01) ? 1 : 0);
        return;
    }
    if ((v & 0x18) == 0x08) {  // OCW3
        if (v & 0x02) p.read_isr = (v & 0x01) != 0;
        return;
    }
    switch (v & 0xE0) {  // OCW2
    case 0x20:          // non-specific EOI: the highest priority in service
        for (int i = 0; i < 8; ++i)
            if (p.isr & (1u << i)) {
                p.isr = static_cast<std::uint8_t>(p.isr & ~(1u << i));
                break;
            }
        break;
    case 0x60:  // specific EOI
        p.isr = static_cast<std::uint8_t>(p.isr & ~(1u << (v & 7)));
        break;
    default: break;
    }
}

// The interrupt the controller would hand the CPU now, or -1.
int next_irq() {
    const PicState& p = dv().pic;
    std::uint8_t req = static_cast<std::uint8_t>(p.irr & ~p.imr);
    for (int i = 0; i < 8; ++i) {
        if (p.isr & (1u << i)) return -1;  // equal or higher priority in service
        if (req & (1u << i)) return i;
    }
    return -1;
}

void deliver_interrupts(DevicesState& d) {
    for (;;) {
        for (;;) {
            uart_detail::settle_lines(d);
            if (!d.interrupts_enabled || !(d.pic.irr & ~d.pic.imr)) break;
            int irq = next_irq();
            if (irq < 0) break;
            auto bit = static_cast<std::uint8_t>(1u << irq);
            d.pic.irr = static_cast<std::uint8_t>(d.pic.irr & ~bit);
            d.pic.isr |= bit;
            InterruptHandler h = d.vectors[0x08 + irq];
            d.interrupts_enabled = false;  // the CPU enters a handler with IF clear
            ++d.delivering;
            if (h)
                h();
            else
                d.pic.isr = static_cast<std::uint8_t>(d.pic.isr & ~bit);  // the BIOS's own handler acknowledges
            --d.delivering;
            d.interrupts_enabled = true;  // IRET restores the flag
        }
        // Room on the wire may ask for the next interrupt.
        if (d.delivering > 0 || !uart_flush_wires()) break;
    }
}

}  // namespace

namespace {

std::uint8_t& owner_of(DevicesState& d, unsigned port) {
    std::unique_ptr<std::uint8_t[]>& page = d.port_owner[port >> 8];
    if (!page) page = std::make_unique<std::uint8_t[]>(256);  // zeroed: nobody's
    return page[port & 0xFF];
}

int owner_index(const DevicesState& d, std::uint16_t port) {
    const std::unique_ptr<std::uint8_t[]>& page = d.port_owner[port >> 8];
    return page ? page[port & 0xFF] : 0;
}

// Claims ports and notes which UART ranges still answer on all of theirs.
bool claim(std::uint16_t first, std::uint16_t count, PortReadFn read, PortWriteFn write, void* device, Uart* uart) {
    DevicesState& d = dv();
    int i = 0;
    while (i < d.range_count && d.ranges[i].first != first) ++i;
    if (i == d.range_count) {
        if (d.range_count >= MAX_PORT_RANGES) return false;
        ++d.range_count;
    }
    const PortRange& old = d.ranges[i];  // an earlier claim frees its ports first
    for (unsigned p = old.first; p < 0x10000u && p - old.first < old.count; ++p)
        if (owner_index(d, static_cast<std::uint16_t>(p)) == i + 1) owner_of(d, p) = 0;
    d.ranges[i] = PortRange{first, count, read, write, device, uart, false};
    for (unsigned p = first; p < 0x10000u && p - first < count; ++p) owner_of(d, p) = static_cast<std::uint8_t>(i + 1);
    for (int k = 0; k < d.range_count; ++k) {
        PortRange& r = d.ranges[k];
        r.whole = r.uart && r.count == 8 && r.first <= 0xFFF8;
        for (unsigned p = r.first; r.whole && p - r.first < r.count; ++p)
            r.whole = owner_index(d, static_cast<std::uint16_t>(p)) == k + 1;
    }
    d.fast_uart = nullptr;
    return true;
}

// The range that answers on a port, or null; a UART's becomes the fast one.
const PortRange* range_at(DevicesState& d, std::uint16_t port) {
    if (!d.uarts.placed) [[unlikely]]
        uart_place_defaults();
    int owner = owner_index(d, port);
    if (!owner) return nullptr;
    const PortRange& r = d.ranges[owner - 1];
    if (r.whole && r.uart->base == r.first) {  // a UART that moved leaves its old claim silent
        d.fast_uart = r.uart;
        d.fast_base = r.first;
    }
    return &r;
}


}  // namespace

bool port_map(std::uint16_t first, std::uint16_t count, PortReadFn read, PortWriteFn write, void* device) {
    return claim(first, count, read, write, device, nullptr);
}

bool port_map_uart(std::uint16_t base, Uart& uart) {
    return claim(base, 8, uart_port_read_fn, uart_port_write_fn, &uart, &uart);
}

namespace devices_detail {

std::uint8_t port_in_table(std::uint16_t port) {
    DevicesState& d = dv();
    if (const PortRange* r = range_at(d, port)) return r->read ? r->read(r->device, port) : 0xFF;
    if (port == 0x20 || port == 0x21) return pic_in(port);
    if (port == 0x42 || port == 0x43 || port == 0x61) return speaker_port_in(port);
    return 0xFF;  // nothing answers on an open bus
}

void port_out_table(std::uint16_t port, std::uint8_t value) {
    DevicesState& d = dv();
    if (const PortRange* r = range_at(d, port)) {
        if (r->write) r->write(r->device, port, value);
    } else if (port == 0x20 || port == 0x21) {
        pic_out(port, value);
    } else if (port == 0x42 || port == 0x43 || port == 0x61) {
        speaker_port_out(port, value);
    }
}

namespace {
bool due_now(const DevicesState& d) {
    return (d.interrupts_enabled && (d.pic.irr & ~d.pic.imr)) || (d.delivering == 0 && d.uarts.on_wire);
}
}  // namespace

void touch_due(DevicesState& d) {
    uart_detail::settle_lines(d);
    int left = d.serve_after + d.touches_to_look + 1;
    d.serve_after = 0;
    d.touches_to_look = (left > 0 ? left : SERVE_EVERY) - 1;
    if (left <= 0) uart_serve_lines();
    if (due_now(d)) deliver_interrupts(d);
    // Still due (an interrupt in service holds a request back, the line
    // takes no more): the next touch looks again.
    if (due_now(d)) devices_look_now(d);
}

}  // namespace devices_detail

std::uint8_t port_in(std::uint16_t port) { return io_in(port); }
void port_out(std::uint16_t port, std::uint8_t value) { io_out(port, value); }
void cpu_cli() { io_cli(); }
void cpu_sti() { io_sti(); }

bool cpu_interrupts_enabled() { return dv().interrupts_enabled; }

InterruptHandler get_vector(std::uint8_t vector) { return dv().vectors[vector]; }
void set_vector(std::uint8_t vector, InterruptHandler handler) { dv().vectors[vector] = handler; }

void pic_raise(int irq) {
    DevicesState& d = dv();
    uart_detail::settle_lines(d);
    pic_drive(d.pic, irq, true);
    if (d.interrupts_enabled) devices_look_now(d);
}
void pic_lower(int irq) {
    uart_detail::settle_lines(dv());
    pic_drive(dv().pic, irq, false);
}

void devices_poll() { devices_detail::touch(dv()); }

}  // namespace bc
