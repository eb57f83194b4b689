// The 16550 UART model: registers, FIFOs, the interrupt it asks for, and
// its far end on the channel's host line.
#include "platform/devices/uart.h"
#include "platform/devices/uart_access.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/devices.h"
#include "platform/host/host.h"
#include "platform/host/line.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

using namespace uart_detail;

namespace {

UartsState& us() { return pf().devices.uarts; }

int fifo_room(const Uart& u) { return (u.fifo_on ? UART_FIFO_SIZE : 1) - u.rx_count; }


// The decimal digits of a text, other characters skipped, as 16 bits.
std::uint16_t digits16(const std::string& text) {
    std::uint32_t v = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') v = (v * 10 + static_cast<std::uint32_t>(c - '0')) & 0xFFFF;
    return static_cast<std::uint16_t>(v);
}

void rx_push(Uart& u, std::uint8_t byte, std::uint8_t errors) {
    if (fifo_room(u) <= 0) {
        u.overrun = true;  // the byte in the shift register is lost
        return;
    }
    int cap = u.fifo_on ? UART_FIFO_SIZE : 1;
    u.rx[(u.rx_head + u.rx_count) % cap] = UartRxByte{byte, errors};
    ++u.rx_count;
}

// The UARTs whose request is on an IRQ line, counted again.
int count_asserting(int irq) {
    UartsState& s = us();
    settle_lines(pf().devices);
    int n = 0;
    for (const Uart& o : s.ports)
        if (o.channel != 0 && o.irq == irq && o.asserting) ++n;
    if (irq >= 0 && irq < 8) s.asserting_on[irq] = n;
    return n;
}

// The one place the interrupt lines are driven: OUT2 gates a UART's
// request onto the bus, and UARTs that share an IRQ share the line.
void drive_irq(int irq) {
    if (count_asserting(irq) > 0)
        pic_raise(irq);
    else
        pic_lower(irq);
}


void flush_wire(Uart& u) {
    if (u.wire_count == 0) return;
    HostLine* l = line(u);
    WireByte* w = u.wire;
    int taken = l ? l->write(reinterpret_cast<const std::uint8_t*>(w), u.wire_count) : u.wire_count;
    if (taken <= 0) return;
    std::memmove(w, w + taken, static_cast<std::size_t>(u.wire_count - taken));
    u.wire_count -= taken;
}

// The transmitter: whatever the line takes now leaves the FIFO. Inside a
// handler the bytes are gathered on the wire, so that a driver sending one
// byte per interrupt does not cost the host a line write per byte.
void push_tx(Uart& u) {
    if (u.tx_count == 0) return;
    int taken = u.tx_count;
    if (loop_mode(u)) {
        for (int i = 0; i < u.tx_count; ++i) rx_push(u, u.tx[i], 0);
    } else if (HostLine* l = line(u)) {
        if (pf().devices.delivering > 0) {
            taken = std::min(taken, UART_WIRE_SIZE - u.wire_count);
            std::memcpy(u.wire + u.wire_count, u.tx, static_cast<std::size_t>(taken));
            u.wire_count += taken;
            us().on_wire = true;
        } else {
            flush_wire(u);
            taken = u.wire_count > 0 ? 0 : l->write(u.tx, u.tx_count);
            if (taken < 0) taken = 0;
        }
    }  // with nothing attached the bits go nowhere
    if (taken == 0) return;
    std::memmove(u.tx, u.tx + taken, static_cast<std::size_t>(u.tx_count - taken));
    u.tx_count -= taken;
    if (u.tx_count == 0) u.thre_pending = true;
}

// The receiver: bytes from the line as far as the FIFO has room.
void pull_rx(Uart& u) {
    if (loop_mode(u)) return;
    HostLine* l = line(u);
    int room = fifo_room(u);
    if (!l || room <= 0) return;
    std::uint8_t buf[UART_FIFO_SIZE];
    int n = l->read(buf, room);
    for (int i = 0; i < n; ++i) rx_push(u, buf[i], 0);
}

void sample_modem(Uart& u) {
    std::uint8_t lines = 0;
    if (loop_mode(u)) {
        if (u.mcr & MCR_RTS) lines |= MSR_CTS;
        if (u.mcr & MCR_DTR) lines |= MSR_DSR;
        if (u.mcr & MCR_OUT1) lines |= MSR_RI;
        if (u.mcr & MCR_OUT2) lines |= MSR_DCD;
    } else if (HostLine* l = line(u)) {
        lines |= MSR_DSR;
        if (l->cts()) lines |= MSR_CTS;
        if (l->carrier()) lines |= MSR_DCD;
    }
    std::uint8_t old = u.msr & 0xF0;
    std::uint8_t changed = old ^ lines;
    std::uint8_t delta = u.msr & 0x0F;
    if (changed & MSR_CTS) delta |= MSR_DCTS;
    if (changed & MSR_DSR) delta |= MSR_DDSR;
    if ((old & MSR_RI) && !(lines & MSR_RI)) delta |= MSR_TERI;
    if (changed & MSR_DCD) delta |= MSR_DDCD;
    u.msr = static_cast<std::uint8_t>(lines | delta);
}

void serve(Uart& u) {
    flush_wire(u);
    push_tx(u);
    pull_rx(u);
    sample_modem(u);
    update_irq(u);
}

}  // namespace

namespace uart_detail {

std::uint8_t read_lsr(Uart& u) {
    std::uint8_t v = 0;
    if (u.rx_count > 0) v |= LSR_DR | (u.rx[u.rx_head].errors & RX_ERRORS);
    if (u.overrun) v |= LSR_OE;
    if (u.tx_count == 0) v |= LSR_THRE | LSR_TEMT;
    if (u.fifo_on) {
        int cap = UART_FIFO_SIZE;
        for (int i = 0; i < u.rx_count; ++i)
            if (u.rx[(u.rx_head + i) % cap].errors & RX_ERRORS) v |= LSR_FIFO_ERROR;
    }
    // Reading reports an error once.
    u.overrun = false;
    if (u.rx_count > 0) u.rx[u.rx_head].errors = 0;
    return v;
}

std::uint8_t read_rbr(Uart& u) {
    if (u.rx_count > 0) {
        int cap = u.fifo_on ? UART_FIFO_SIZE : 1;
        u.last_rx = u.rx[u.rx_head].byte;
        u.rx_head = (u.rx_head + 1) % cap;
        --u.rx_count;
        if (u.rx_count == 0) u.rx_head = 0;
    }
    // Bytes come over the wire while the program runs, not while a handler
    // empties the FIFO: a handler that refilled it from the line would never
    // see the request end, and an edge-triggered controller would then take
    // no further interrupt from this UART.
    if (u.rx_count == 0 && pf().devices.delivering == 0) pull_rx(u);
    return u.last_rx;
}

void write_thr_queued(Uart& u, std::uint8_t v) {
    u.thre_pending = false;
    if (u.tx_count < (u.fifo_on ? UART_FIFO_SIZE : 1)) u.tx[u.tx_count++] = v;  // else lost, as on the chip
    push_tx(u);
}

void write_fcr(Uart& u, std::uint8_t v) {
    bool enable = (v & FCR_ENABLE) != 0;
    bool clear_rx = (v & FCR_CLEAR_RX) || enable != u.fifo_on;
    bool clear_tx = (v & FCR_CLEAR_TX) || enable != u.fifo_on;
    if (clear_rx) {
        u.rx_count = 0;
        u.rx_head = 0;
    }
    if (clear_tx && u.tx_count > 0) {
        u.tx_count = 0;
        u.thre_pending = true;
    }
    u.fifo_on = enable;
    static constexpr int TRIGGERS[4] = {1, 4, 8, 14};
    u.trigger = TRIGGERS[v >> 6];
    pull_rx(u);
}

void write_mcr(Uart& u, std::uint8_t v) {
    std::uint8_t old = u.mcr;
    u.mcr = static_cast<std::uint8_t>(v & 0x1F);
    HostLine* l = line(u);
    if (l && !loop_mode(u)) {
        // The line hears of a change only: a dropped DTR hangs up.
        bool was_loop = (old & MCR_LOOP) != 0;
        if (was_loop || ((old ^ u.mcr) & MCR_DTR)) l->set_dtr((u.mcr & MCR_DTR) != 0);
        if (was_loop || ((old ^ u.mcr) & MCR_RTS)) l->set_rts((u.mcr & MCR_RTS) != 0);
    }
    if ((old ^ u.mcr) & MCR_LOOP) {
        pull_rx(u);
        push_tx(u);
    }
    sample_modem(u);
}

}  // namespace uart_detail

std::uint8_t uart_port_read_fn(void* uart, std::uint16_t port) { return uart_port_read(*static_cast<Uart*>(uart), port); }
void uart_port_write_fn(void* uart, std::uint16_t port, std::uint8_t v) {
    uart_port_write(*static_cast<Uart*>(uart), port, v);
}

namespace {

// A fast line brings more than a FIFO's worth between two waits: while a
// FIFO fills up, its handler empties it and the line fills it again, up to
// this much per wait (well below what a driver's ring holds, so that a
// paste reaches a door that keeps reading whole). Each handler still sees
// its request end.
constexpr int RX_PER_WAIT = 1024;

// Output that waited for the line goes on before the door sleeps, and the
// idle wait watches each line's input while its FIFO has room.
void uarts_before_wait() {
    UartsState& s = us();
    bool received = false;
    int more = 1;
    for (int got = 0; more && got < RX_PER_WAIT;) {
        more = 0;
        for (Uart& u : s.ports) {
            if (u.channel == 0) continue;
            int before = u.rx_count;
            int room = fifo_room(u);
            serve(u);
            got += u.rx_count - before;
            received = received || u.rx_count > before;
            if (room > 0 && u.rx_count - before == room) more = 1;  // the line may hold more
        }
        devices_served(pf().devices);
        devices_poll();
    }
    for (Uart& u : s.ports) {
        if (u.channel == 0) continue;
        HostLine* l = line(u);
        if (l && l->output_pending()) l->flush();
        int fd = l && fifo_room(u) > 0 ? l->input_fd() : -1;
        if (fd != u.watched_fd) {
            if (u.idle_id) host_idle_remove(u.idle_id);
            u.idle_id = fd >= 0 ? host_idle_add(fd, uart_serve_all, nullptr) : 0;
            u.watched_fd = fd;
        }
    }
    if (received) host_idle_hint_ms(1);               // bytes are here: the door should not sleep on them
    if (more) host_idle_due_us(host_monotonic_us());  // nor before the rest of them comes
}

void place(int channel, std::uint16_t base, int irq) {
    settle_lines(pf().devices);
    UartsState& s = us();
    for (Uart& o : s.ports)
        if (o.channel != 0 && o.channel != channel && o.base == base) {
            if (o.idle_id) host_idle_remove(o.idle_id);
            int old_irq = o.irq;
            o = Uart{};
            drive_irq(old_irq);
        }
    Uart& u = s.ports[channel - 1];
    int old_irq = u.channel != 0 ? u.irq : -1;
    u.asserting = false;
    u.channel = channel;
    u.base = base;
    u.irq = irq;
    port_map_uart(base, u);
    if (!s.idle_id) s.idle_id = host_idle_add(-1, nullptr, uarts_before_wait);
    sample_modem(u);
    u.msr &= 0xF0;  // no change is news at power-on
    if (old_irq >= 0 && old_irq != irq) drive_irq(old_irq);
    count_asserting(irq);
    update_irq(u);
}

}  // namespace

void uart_place_defaults() {
    UartsState& s = us();
    if (s.placed) return;
    s.placed = true;
    for (int ch = 1; ch <= 4; ++ch)
        if (s.ports[ch - 1].channel == 0) place(ch, uart_default_base(ch), uart_default_irq(ch));
}

void uart_connect(int channel) {
    if (channel < 1 || channel > LINE_CHANNELS) return;
    uart_place_defaults();
    std::uint16_t base = digits16(dos_env("COMBASE"));
    int irq = digits16(dos_env("COMIRQ"));
    if (base == 0) base = uart_default_base(channel);
    if (irq == 0) irq = uart_default_irq(channel);
    // Below 100h are the system board's own devices; IRQs above 7 are not on this controller.
    if (base < 0x100 || irq == 0 || irq > 7) return;
    place(channel, base, irq);
}

std::uint16_t uart_base(int channel) {
    uart_place_defaults();
    if (channel < 1 || channel > LINE_CHANNELS) return 0;
    const Uart& u = us().ports[channel - 1];
    return u.channel ? u.base : 0;
}

std::uint16_t uart_divisor(int channel) {
    if (channel < 1 || channel > LINE_CHANNELS) return 0;
    return us().ports[channel - 1].divisor;
}

void uart_serve_all() {
    UartsState& s = us();
    devices_served(pf().devices);
    for (Uart& u : s.ports)
        if (u.channel != 0) serve(u);
    devices_poll();
}

bool uart_flush_wires() {
    UartsState& s = us();
    if (!s.on_wire) return false;
    s.on_wire = false;
    bool any = false;
    for (Uart& u : s.ports) {
        if (u.wire_count == 0) continue;
        int before = u.wire_count;
        flush_wire(u);
        any = any || u.wire_count < before;
        s.on_wire = s.on_wire || u.wire_count > 0;
        push_tx(u);
        update_irq(u);
    }
    return any;
}

void uart_serve_lines() {
    UartsState& s = us();
    for (Uart& u : s.ports)
        if (u.channel != 0) serve(u);
}

void uart_inject(int channel, std::uint8_t byte, std::uint8_t errors) {
    uart_place_defaults();
    if (channel < 1 || channel > LINE_CHANNELS) return;
    Uart& u = us().ports[channel - 1];
    if (u.channel == 0) return;
    rx_push(u, byte, static_cast<std::uint8_t>(errors & RX_ERRORS));
    if (errors & LSR_OE) u.overrun = true;
    update_irq(u);
}

}  // namespace bc
