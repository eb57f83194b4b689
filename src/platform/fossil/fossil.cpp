// The FOSSIL driver: buffers of its own on each side of the channel's UART,
// which it drives by polling at every call and before every idle wait.
#include "platform/fossil/fossil.h"

#include "platform/devices/uart.h"
#include "platform/host/host.h"
#include "platform/interrupts.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

FossilState& fs() { return pf().fossil; }

const char FOSSIL_ID[] = "Bellcote FOSSIL";

bool buf_put(FossilBuffer& b, std::uint8_t v) {
    if (b.count >= FOSSIL_BUFFER_SIZE) return false;
    b.data[(b.head + b.count) % FOSSIL_BUFFER_SIZE] = v;
    ++b.count;
    return true;
}

std::uint8_t buf_take(FossilBuffer& b) {
    std::uint8_t v = b.data[b.head];
    b.head = (b.head + 1) % FOSSIL_BUFFER_SIZE;
    if (--b.count == 0) b.head = 0;
    return v;
}

void buf_clear(FossilBuffer& b) { b.head = b.count = 0; }

// Received bytes into the input buffer while it has room (the rest waits
// in the UART and on the line); output to the UART while flow allows.
void serve(FossilPort& p, std::uint16_t base) {
    while (p.in.count < FOSSIL_BUFFER_SIZE && (port_in(base + UART_LSR) & LSR_DR)) {
        std::uint8_t c = port_in(base + UART_RBR);
        if (p.flow & FOSSIL_FLOW_XON_TX) {
            if (c == 0x13) { p.xoff_held = true; continue; }
            if (c == 0x11) { p.xoff_held = false; continue; }
        }
        if (p.break_check && (c == 0x03 || c == 0x0B)) p.break_seen = true;
        buf_put(p.in, c);
    }
    while (p.out.count > 0 && !p.xoff_held && !p.tx_held) {
        if ((p.flow & FOSSIL_FLOW_CTS) && !(port_in(base + UART_MSR) & MSR_CTS)) break;
        if (!(port_in(base + UART_LSR) & LSR_THRE)) break;
        port_out(base + UART_THR, buf_take(p.out));
    }
}

bool carrier(std::uint16_t base) { return (port_in(base + UART_MSR) & MSR_DCD) != 0; }

void serve_active() {
    for (int ch = 1; ch <= LINE_CHANNELS; ++ch) {
        FossilPort& p = fs().ports[ch - 1];
        std::uint16_t base = uart_base(ch);
        if (p.active && base) serve(p, base);
    }
}

// The line settings as function 00h would give them, from the UART.
std::uint8_t baud_mask(int channel, std::uint16_t base) {
    std::uint16_t div = uart_divisor(channel);
    std::uint32_t bps = div ? 115200u / div : 0;
    struct { std::uint32_t bps; std::uint8_t code; } codes[] = {
        {300, 2}, {600, 3}, {1200, 4}, {2400, 5}, {4800, 6}, {9600, 7}, {19200, 0}, {38400, 1}};
    std::uint8_t code = 1;  // faster lines report the fastest code
    for (auto c : codes)
        if (c.bps == bps) code = c.code;
    std::uint8_t lcr = port_in(base + UART_LCR);
    std::uint8_t parity = (lcr & 0x08) ? ((lcr & 0x10) ? 3 : 1) : 0;
    return static_cast<std::uint8_t>((code << 5) | (parity << 3) | (lcr & 0x07));
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void info(Regs& r, int channel, const FossilPort& p, std::uint16_t base) {
    std::uint8_t rec[FOSSIL_INFO_SIZE] = {};
    put16(rec, FOSSIL_INFO_SIZE);
    rec[2] = 5;  // the FOSSIL standard's revision
    rec[3] = 1;
    FarPtr id = far_ptr(FOSSIL_ID);
    put16(rec + 4, id.off);
    put16(rec + 6, id.seg);
    int out_free = FOSSIL_BUFFER_SIZE - p.out.count;
    if (fs().free_one_less && out_free > 0) --out_free;
    put16(rec + 8, FOSSIL_BUFFER_SIZE);
    put16(rec + 10, static_cast<std::uint16_t>(FOSSIL_BUFFER_SIZE - p.in.count));
    put16(rec + 12, FOSSIL_BUFFER_SIZE);
    put16(rec + 14, static_cast<std::uint16_t>(out_free));
    rec[16] = 80;
    rec[17] = 25;
    rec[18] = baud_mask(channel, base);
    auto* dst = static_cast<std::uint8_t*>(far_resolve(FarPtr{r.es, r.di}));
    std::uint16_t n = r.cx < FOSSIL_INFO_SIZE ? r.cx : FOSSIL_INFO_SIZE;
    if (!dst) n = 0;
    for (std::uint16_t i = 0; i < n; ++i) dst[i] = rec[i];
    r.ax = n;
}

void set_dtr(std::uint16_t base, bool on) {
    std::uint8_t mcr = port_in(base + UART_MCR);
    port_out(base + UART_MCR, static_cast<std::uint8_t>(on ? (mcr | MCR_DTR) : (mcr & ~MCR_DTR)));
}

}  // namespace

void fossil_int14(Regs& r) {
    FossilState& s = fs();
    int channel = r.dx + 1;
    if (!s.installed || channel < 1 || channel > LINE_CHANNELS) return;
    std::uint16_t base = uart_base(channel);
    if (!base) return;  // no port there: nothing answers
    FossilPort& p = s.ports[channel - 1];
    std::uint8_t fn = r.ah();
    if (fn == FOSSIL_INIT || (fn == FOSSIL_ACTIVATE && s.knows_activate)) {
        if (!s.idle_id) s.idle_id = host_idle_add(-1, nullptr, serve_active);
        p.active = true;
        set_dtr(base, true);
        r.ax = FOSSIL_SIGNATURE;
        r.bx = 0x051B;  // revision 5, functions up to 1Bh
        return;
    }
    if (!p.active) return;
    serve(p, base);
    switch (fn) {
    case FOSSIL_DEINIT:
        p = FossilPort{};
        break;
    case FOSSIL_DEACTIVATE:
        if (s.knows_activate) p = FossilPort{};
        break;
    case FOSSIL_RECEIVE_WAIT:
        while (p.in.count == 0 && carrier(base)) {
            host_idle();
            serve(p, base);
        }
        if (p.in.count > 0) {
            r.ax = buf_take(p.in);
        } else {
            r.set_ah(0x80);  // timed out: the carrier went
        }
        break;
    case FOSSIL_RECEIVE_NO_WAIT:
        r.ax = p.in.count > 0 ? buf_take(p.in) : 0xFFFF;
        break;
    case FOSSIL_STATUS: {
        std::uint8_t ah = 0;
        if (p.in.count > 0) ah |= 0x01;
        if (p.out.count < FOSSIL_BUFFER_SIZE) ah |= 0x20;
        if (p.out.count == 0) ah |= 0x40;
        r.set_ah(ah);
        r.set_al(static_cast<std::uint8_t>((port_in(base + UART_MSR) & 0xF0) | 0x08));
        break;
    }
    case FOSSIL_DTR: set_dtr(base, r.al() != 0); break;
    case FOSSIL_PURGE_OUTPUT: buf_clear(p.out); break;
    case FOSSIL_PURGE_INPUT: buf_clear(p.in); break;
    case FOSSIL_SEND_NO_WAIT:
        r.ax = buf_put(p.out, r.al()) ? 1 : 0;
        serve(p, base);
        break;
    case FOSSIL_FLOW:
        p.flow = static_cast<std::uint8_t>(r.al() & 0x0F);
        if (!(p.flow & FOSSIL_FLOW_XON_TX)) p.xoff_held = false;
        serve(p, base);
        break;
    case FOSSIL_BREAK_CHECK: {
        std::uint8_t al = r.al();
        p.break_check = (al & 0x01) != 0;
        p.tx_held = (al & 0x02) != 0;
        r.ax = p.break_seen ? 1 : 0;
        p.break_seen = false;
        serve(p, base);
        break;
    }
    case FOSSIL_INFO: info(r, channel, p, base); break;
    default: break;
    }
}

}  // namespace bc
