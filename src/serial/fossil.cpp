// The FOSSIL driver: received bytes go into the receive ring the UART
// driver reads from; output goes straight to the driver's own buffer.
#include "platform/fossil/fossil.h"

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/util.h"
#include "serial/drivers.h"
#include "serial/port.h"
#include "serial/serial_state.h"

namespace bc {

namespace {

constexpr std::uint8_t FLOW_OFF = 0xF2;  // CTS/RTS only
constexpr std::uint8_t FLOW_ON = 0xEB;   // XON/XOFF both ways and CTS/RTS

// Calls are made only while the driver is ours and a channel is set.
bool callable() { return serial_state().fossil_active && serial_state().com_port >= 1; }

void fossil_call(std::uint8_t fn) {
    SerialState& s = serial_state();
    if (!callable()) return;
    s.fossil_regs.dx = static_cast<std::uint16_t>(s.com_port - 1);
    s.fossil_regs.set_ah(fn);
    intr(0x14, s.fossil_regs);
}

std::uint16_t info_word(int offset) {
    const std::uint8_t* p = serial_state().fossil_info + offset;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void read_info() {
    Regs& r = serial_state().fossil_regs;
    r.cx = FOSSIL_INFO_SIZE;
    set_es_di(r, serial_state().fossil_info);
    fossil_call(FOSSIL_INFO);
}

bool open_with(std::uint8_t open_fn, std::uint8_t release_fn) {
    SerialState& s = serial_state();
    s.fossil_release_fn = release_fn;
    s.fossil_regs.bx = 0;
    fossil_call(open_fn);
    return s.fossil_regs.ax == FOSSIL_SIGNATURE;
}

}  // namespace

void fossil_open() {
    SerialState& s = serial_state();
    if (s.com_port == 0 || s.fossil_active) return;
    s.fossil_active = true;
    uart_select_port();
    if (!open_with(FOSSIL_ACTIVATE, FOSSIL_DEACTIVATE) && !open_with(FOSSIL_INIT, FOSSIL_DEINIT))
        error_exit("FOSSIL driver not present! COM channel: " + int_to_text(s.com_port));
    fossil_set_flow(true);
    s.fossil_regs.set_al(0);
    fossil_call(FOSSIL_BREAK_CHECK);
    fossil_call(FOSSIL_PURGE_OUTPUT);
    fossil_call(FOSSIL_PURGE_INPUT);
}

void fossil_close() {
    SerialState& s = serial_state();
    if (!s.fossil_active) return;
    fossil_call(s.fossil_release_fn);
    s.fossil_active = false;
}

void fossil_poll() {
    SerialState& s = serial_state();
    // Without an open driver the registers hold nothing received.
    if (!callable()) return;
    fossil_call(FOSSIL_RECEIVE_NO_WAIT);
    std::uint8_t c = s.fossil_regs.al();
    if (s.fossil_regs.ah() != 0) {
        read_info();
        if (info_word(10) == info_word(8)) return;  // its input buffer is empty
        fossil_call(FOSSIL_RECEIVE_WAIT);
        c = s.fossil_regs.al();
    }
    if (s.rx_ring.count < static_cast<std::int16_t>(RING_SIZE)) ring_put(s.rx_ring, c);  // else lost
}

bool fossil_char_ready() {
    fossil_poll();
    return serial_state().rx_ring.count > 0;
}

bool fossil_carrier() {
    if (serial_state().com_port == 0 || !callable() || serial_state().output_given_up) return false;
    fossil_poll();
    fossil_call(FOSSIL_STATUS);
    return (serial_state().fossil_regs.al() & 0x80) != 0;
}

std::uint8_t fossil_read_char() {
    while (!fossil_char_ready() && fossil_carrier()) {
    }
    Ring& r = serial_state().rx_ring;
    if (r.count == 0) return LOST_CARRIER;
    return ring_take(r);
}

void fossil_send(std::string_view text) {
    SerialState& s = serial_state();
    if (s.com_port == 0 || !callable() || s.output_given_up) return;
    for (char c : text) {
        OutputWait w = output_wait_start();
        for (;;) {
            s.fossil_regs.ax = static_cast<std::uint8_t>(c);
            fossil_call(FOSSIL_SEND_NO_WAIT);
            if (s.fossil_regs.ax == 1) break;
            if (output_wait_over(w, fossil_carrier(), "sending")) {
                fossil_call(FOSSIL_PURGE_OUTPUT);
                return;
            }
            give_time_slice();
        }
    }
}

void fossil_set_flow(bool on) {
    SerialState& s = serial_state();
    std::uint8_t v = on ? FLOW_ON : FLOW_OFF;
    // Remembered only once told: a driver not yet open must hear it at open.
    if (s.fossil_flow_mask == v || !callable()) return;
    s.fossil_flow_mask = v;
    s.fossil_regs.set_al(v);
    fossil_call(FOSSIL_FLOW);
}

std::int32_t fossil_pending() {
    SerialState& s = serial_state();
    read_info();
    std::int32_t pending = std::int32_t{info_word(12)} - info_word(14) - s.fossil_free_adjust;
    if (pending == -1) {
        s.fossil_free_adjust = 0;
        return 0;
    }
    return pending;
}

void fossil_drain() {
    if (!callable()) return;
    OutputWait w = output_wait_start();
    while (fossil_pending() > 0 && fossil_carrier()) {
        if (output_wait_over(w, true, "draining")) {
            fossil_call(FOSSIL_PURGE_OUTPUT);
            return;
        }
        give_time_slice();
    }
}

void fossil_lower_dtr() {
    serial_state().fossil_regs.set_al(0);
    fossil_call(FOSSIL_DTR);
}

void fossil_raise_dtr() {
    serial_state().fossil_regs.set_al(1);
    fossil_call(FOSSIL_DTR);
}

}  // namespace bc
