// The 16550 UART model: registers, FIFOs, the interrupt it asks for, and
// its far end on the channel's host line.
#include "platform/devices/uart.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/devices.h"
#include "platform/host/host.h"
#include "platform/host/line.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

UartsState& us() { return pf().devices.uarts; }

constexpr std::uint8_t RX_ERRORS = LSR_PE | LSR_FE | LSR_BI;

HostLine* line(const Uart& u) { return line_of(u.channel); }
bool loop_mode(const Uart& u) { return (u.mcr & MCR_LOOP) != 0; }
int fifo_room(const Uart& u) { return (u.fifo_on ? UART_FIFO_SIZE : 1) - u.rx_count; }

// A UART that gave its place up, or moved, leaves its old ports silent.
bool answers(const Uart& u, std::uint16_t port) { return u.channel != 0 && port >= u.base && port - u.base < 8; }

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

std::uint8_t pending_id(const Uart& u) {
    bool rx_error = u.overrun || (u.rx_count > 0 && (u.rx[u.rx_head].errors & RX_ERRORS));
    if ((u.ier & IER_RLS) && rx_error) return IIR_RLS;
    if ((u.ier & IER_RDA) && u.rx_count > 0) return u.fifo_on && u.rx_count < u.trigger ? IIR_TIMEOUT : IIR_RDA;
    if ((u.ier & IER_THRE) && u.thre_pending) return IIR_THRE;
    if ((u.ier & IER_MS) && (u.msr & 0x0F)) return IIR_MS;
    return IIR_NONE;
}

// Whether pending_id would name a cause, without ranking them: this runs
// after every register access.
bool asserts_irq(const Uart& u) {
    if (u.channel == 0 || !(u.mcr & MCR_OUT2)) return false;
    if ((u.ier & IER_THRE) && u.thre_pending) return true;
    if ((u.ier & IER_RDA) && u.rx_count > 0) return true;
    if ((u.ier & IER_MS) && (u.msr & 0x0F)) return true;
    return (u.ier & IER_RLS) && (u.overrun || (u.rx_count > 0 && (u.rx[u.rx_head].errors & RX_ERRORS)));
}

// The UARTs whose request is on an IRQ line, counted again.
int count_asserting(int irq) {
    UartsState& s = us();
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

void update_irq(Uart& u) {
    bool a = asserts_irq(u);
    if (a == u.asserting) return;  // the line's level stands: no edge, nothing withdrawn
    u.asserting = a;
    DevicesState& d = pf().devices;
    int& on_line = d.uarts.asserting_on[u.irq & 7];
    if (a) {
        ++on_line;
        pic_drive(d.pic, u.irq, true);  // one request is enough to hold the line high
    } else if (--on_line <= 0) {
        on_line = 0;
        pic_drive(d.pic, u.irq, false);
    }
}

std::uint8_t* wire(const Uart& u) { return us().wires[u.channel - 1].bytes; }

void flush_wire(Uart& u) {
    if (u.wire_count == 0) return;
    HostLine* l = line(u);
    std::uint8_t* w = wire(u);
    int taken = l ? l->write(w, u.wire_count) : u.wire_count;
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
            std::memcpy(wire(u) + u.wire_count, u.tx, static_cast<std::size_t>(taken));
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

void write_thr(Uart& u, std::uint8_t v) {
    // The common case of a handler sending one byte per interrupt: straight
    // onto the wire, as push_tx would put it.
    if (u.tx_count == 0 && pf().devices.delivering > 0 && u.wire_count < UART_WIRE_SIZE && !loop_mode(u) && line(u)) {
        wire(u)[u.wire_count++] = v;
        us().on_wire = true;
        u.thre_pending = true;
        return;
    }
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

std::uint8_t uart_port_in(void* device, std::uint16_t port) {
    Uart& u = *static_cast<Uart*>(device);
    if (!answers(u, port)) return 0xFF;
    unsigned reg = port - u.base;
    // A driver reads these per byte it sends: nothing to report, no request changes.
    if (reg == UART_LSR && u.rx_count == 0 && !u.overrun) return u.tx_count == 0 ? LSR_THRE | LSR_TEMT : 0;
    if (reg == UART_MSR && !(u.msr & 0x0F)) return u.msr;
    std::uint8_t v = 0xFF;
    bool dlab = (u.lcr & LCR_DLAB) != 0;
    switch (reg) {
    case UART_RBR: v = dlab ? static_cast<std::uint8_t>(u.divisor & 0xFF) : read_rbr(u); break;
    case UART_IER: v = dlab ? static_cast<std::uint8_t>(u.divisor >> 8) : u.ier; break;
    case UART_IIR: {
        std::uint8_t id = pending_id(u);
        if (id == IIR_THRE) u.thre_pending = false;  // reading the cause clears it
        v = static_cast<std::uint8_t>(id | (u.fifo_on ? IIR_FIFOS : 0));
        break;
    }
    case UART_LCR: v = u.lcr; break;
    case UART_MCR: v = u.mcr; break;
    case UART_LSR: v = read_lsr(u); break;
    case UART_MSR:
        v = u.msr;
        u.msr &= 0xF0;
        break;
    case UART_SCR: v = u.scr; break;
    default: break;
    }
    update_irq(u);
    return v;
}

void uart_port_out(void* device, std::uint16_t port, std::uint8_t v) {
    Uart& u = *static_cast<Uart*>(device);
    if (!answers(u, port)) return;
    bool dlab = (u.lcr & LCR_DLAB) != 0;
    switch (port - u.base) {
    case UART_THR:
        if (dlab)
            u.divisor = static_cast<std::uint16_t>((u.divisor & 0xFF00) | v);
        else
            write_thr(u, v);
        break;
    case UART_IER:
        if (dlab) {
            u.divisor = static_cast<std::uint16_t>((u.divisor & 0x00FF) | (v << 8));
        } else {
            // Enabling the transmitter interrupt with the FIFO empty asks for it at once.
            if ((v & IER_THRE) && !(u.ier & IER_THRE) && u.tx_count == 0) u.thre_pending = true;
            u.ier = static_cast<std::uint8_t>(v & 0x0F);
        }
        break;
    case UART_FCR: write_fcr(u, v); break;
    case UART_LCR: u.lcr = v; break;
    case UART_MCR: write_mcr(u, v); break;
    case UART_SCR: u.scr = v; break;
    default: break;  // LSR and MSR are read-only
    }
    update_irq(u);
}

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
        pf().devices.touches = 0;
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
    port_map(base, 8, uart_port_in, uart_port_out, &u);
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
    pf().devices.touches = 0;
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
