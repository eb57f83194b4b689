// The interrupt-driven UART driver: an interrupt handler fills the receive
// ring and empties the transmit ring; the main line changes the rings only
// with interrupts disabled.
#include <algorithm>
#include <cstddef>

#include "display/display_state.h"
#include "input/input_state.h"
#include "pcbfiles/pcb_state.h"
#include "platform/devices/port_io.h"
#include "platform/devices/uart_regs.h"
#include "platform/platform.h"
#include "runtime/local_screen.h"
#include "runtime/util.h"
#include "serial/drivers.h"
#include "serial/port.h"
#include "serial/serial_state.h"

namespace bc {

namespace {

constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint16_t PIC_MASK = 0x21;
constexpr std::uint8_t END_OF_INTERRUPT = 0x20;
constexpr std::uint8_t FIFO_ON_TRIGGER_4 = 0x55;  // FIFOs on, transmit FIFO cleared, receive trigger 4
constexpr std::int16_t WAIT_BEFORE_QUEUING = 2700;
constexpr std::int16_t ROOM_TARGET = 2400;
constexpr int FLOW_MARKER_LAST_COLUMN = 71;

bool port_open() { return serial_state().com_port != 0 && serial_state().com_base != NO_COM_BASE; }
// One access to the UART's registers, outside the per-byte paths (those
// keep an IoWindow over their loop).
std::uint8_t reg_in(std::uint16_t reg) { return IoWindow(serial_state().com_base).in(reg); }
void reg_out(std::uint16_t reg, std::uint8_t v) { IoWindow(serial_state().com_base).out(reg, v); }

bool ignore_cts() { return pcbfiles_state().cfg.ignore_cts; }

void uart_kick();

template <class Io>
[[gnu::always_inline]] inline void uart_receive_step(Io& io) {
    SerialState& s = serial_state();
    std::uint8_t lsr = io.in(UART_LSR);
    if (lsr & (LSR_OE | LSR_PE | LSR_FE | LSR_BI)) {
        io.in(UART_RBR);
        return;
    }
    if (!(lsr & LSR_DR)) return;
    std::uint8_t c = io.in(UART_RBR);
    if (s.output_paused) {
        uart_resume();  // any byte ends a pause and is swallowed
    } else if (c == s.pause_char) {
        s.output_paused = true;
    } else if (c == 0x0B) {
        abort_output();
    } else if (c == LOST_CARRIER) {
        // never data
    } else if (s.rx_ring.count < static_cast<std::int16_t>(RING_SIZE)) {
        ring_put(s.rx_ring, c);
    }
}

// `no_cts` is ignore_cts(), read once for a stretch of steps: nothing in
// them changes the configuration.
template <class Io>
[[gnu::always_inline]] inline void uart_transmit_step(Io& io, bool no_cts) {
    SerialState& s = serial_state();
    if (s.tx_busy) return;
    s.tx_busy = true;
    if (io.in(UART_LSR) & LSR_THRE) {
        bool allowed = s.tx_ring.count > 0 && !s.output_paused && (no_cts || (io.in(UART_MSR) & MSR_CTS));
        if (allowed) io.out(UART_THR, ring_take(s.tx_ring));
    }
    s.tx_busy = false;
}

template <class Io>
[[gnu::always_inline]] inline void service_loop(Io& io) {
    const bool no_cts = ignore_cts();
    for (int guard = 0; guard < 4096; ++guard) {  // a UART that never settles cannot hold the handler
        std::uint8_t iir = io.in(UART_IIR);
        if (iir & IIR_NONE) return;
        switch ((iir >> 1) & 3) {
        case 1: uart_transmit_step(io, no_cts); break;
        case 2: uart_receive_step(io); break;
        case 0: io.in(UART_MSR); break;
        default: io.in(UART_LSR); break;  // line status: not enabled, cleared all the same
        }
    }
}

void uart_service() {
    IoWindow io(serial_state().com_base);
    if (Uart* u = io.direct()) {
        UartWindow direct(*u);
        service_loop(direct);
    } else {
        service_loop(io);
    }
}

void uart_kick() {
    if (serial_state().tx_ring.count == 0 || !port_open()) return;
    io_cli();
    IoWindow io(serial_state().com_base);
    uart_receive_step(io);  // a pause character that came is seen first
    uart_transmit_step(io, ignore_cts());
    io_sti();
}

void show_flow(bool cts) {
    SerialState& s = serial_state();
    if (ignore_cts() || where_x() > FLOW_MARKER_LAST_COLUMN) return;
    if (!cts && !s.flow_shown) {
        con_write("[FLOW]\b\b\b\b\b\b");
        s.flow_shown = true;
    } else if (cts && s.flow_shown) {
        con_write("      \b\b\b\b\b\b");
        s.flow_shown = false;
    }
}

// uart_drain (down to 0) and uart_wait_room (down to 2400).
void wait_output(std::int16_t target, std::string_view what) {
    SerialState& s = serial_state();
    s.flow_shown = false;
    OutputWait w{};
    bool waiting = false;  // the clock only once the line holds output up
    while (s.tx_ring.count > target && port_open()) {
        show_flow((reg_in(UART_MSR) & MSR_CTS) != 0);
        uart_kick();
        if (s.tx_ring.count <= target) break;
        if (!waiting) {
            w = output_wait_start();
            waiting = true;
        }
        if (output_wait_over(w, uart_carrier(), what)) {
            cpu_cli();
            ring_empty(s.tx_ring);
            cpu_sti();
            break;
        }
        give_time_slice();
    }
    if (s.flow_shown) show_flow(true);
}

}  // namespace

void uart_isr() {
    uart_service();
    io_out(PIC_COMMAND, END_OF_INTERRUPT);
}

void uart_select_port() {
    SerialState& s = serial_state();
    s.output_paused = false;
    if (s.com_port >= 1 && s.com_port <= 8) {
        auto base = static_cast<std::uint16_t>(digits_value(dos_env("COMBASE")));
        auto irq = static_cast<std::uint16_t>(digits_value(dos_env("COMIRQ")));
        if (base == 0) base = uart_default_base(s.com_port);
        if (irq == 0) irq = static_cast<std::uint16_t>(uart_default_irq(s.com_port));
        // Only the first controller's lines 0-7 have a vector and a mask bit.
        if (base == 0 || irq == 0 || irq > 7) {
            s.com_port = 0;
        } else {
            s.com_base = base;
            s.com_irq = static_cast<std::int16_t>(irq);
            s.com_vector = static_cast<std::uint8_t>(0x08 + irq);
            s.com_mask_bit = static_cast<std::uint8_t>(1u << irq);
        }
    } else {
        s.com_port = 0;  // no table entry beyond COM8
    }
    cpu_cli();
    ring_empty(s.rx_ring);
    ring_empty(s.tx_ring);
    cpu_sti();
    uart_raise_dtr();
}

void uart_open() {
    SerialState& s = serial_state();
    uart_select_port();
    if (s.com_port == 0) return;
    s.saved_vector = get_vector(s.com_vector);
    s.vector_saved = true;
    set_vector(s.com_vector, uart_isr);
    cpu_cli();
    s.saved_lcr = reg_in(UART_LCR);
    s.saved_mcr = reg_in(UART_MCR);
    s.saved_ier = reg_in(UART_IER);
    s.saved_pic_mask = port_in(PIC_MASK);
    if (!env_is_on("NO16550")) reg_out(UART_FCR, FIFO_ON_TRIGGER_4);
    reg_out(UART_LCR, static_cast<std::uint8_t>(s.saved_lcr & ~LCR_DLAB));
    reg_out(UART_MCR, static_cast<std::uint8_t>(reg_in(UART_MCR) | MCR_OUT2));
    reg_out(UART_IER, IER_RDA | IER_THRE);
    port_out(PIC_MASK, static_cast<std::uint8_t>(port_in(PIC_MASK) & ~s.com_mask_bit));
    cpu_sti();
    cpu_cli();
    ring_empty(s.rx_ring);  // what came during the set-up is dropped
    cpu_sti();
}

void uart_close() {
    SerialState& s = serial_state();
    if (s.com_base == NO_COM_BASE || !s.vector_saved) return;
    uart_drain();
    cpu_cli();
    set_vector(s.com_vector, s.saved_vector);
    reg_out(UART_LCR, s.saved_lcr);
    reg_out(UART_MCR, s.saved_mcr);
    reg_out(UART_IER, s.saved_ier);
    std::uint8_t mask = port_in(PIC_MASK);
    mask = static_cast<std::uint8_t>((mask & ~s.com_mask_bit) | (s.saved_pic_mask & s.com_mask_bit));
    port_out(PIC_MASK, mask);
    if (!env_is_on("NO16550")) reg_out(UART_FCR, 0x00);
    cpu_sti();
    s.com_base = NO_COM_BASE;
    s.com_irq = -1;
    s.vector_saved = false;
    s.saved_vector = nullptr;
}

void uart_send(std::string_view text) {
    SerialState& s = serial_state();
    if (s.com_port == 0 || s.output_given_up) return;
    if (s.tx_ring.count > WAIT_BEFORE_QUEUING) uart_wait_room();
    // Each byte is stored with interrupts off around it. While nothing can
    // come due in between, a run of them goes in under one cli and sti,
    // which the machine counts as the pairs they stand for.
    std::size_t at = 0;
    while (at < text.size()) {
        int quiet = io_quiet_pairs();
        std::size_t run = quiet > 1 ? std::min(text.size() - at, static_cast<std::size_t>(quiet)) : 1;
        io_cli();
        // Only a wait that gave up leaves too little room.
        auto room = static_cast<std::size_t>(std::max(0, RING_SIZE - s.tx_ring.count));
        ring_put_run(s.tx_ring, text.data() + at, std::min(run, room));
        io_sti_after(static_cast<int>(run));
        at += run;
    }
    uart_kick();
}

bool uart_char_ready() {
    uart_kick();
    return serial_state().rx_ring.count > 0;
}

std::uint8_t uart_read_char() {
    SerialState& s = serial_state();
    for (;;) {
        if (uart_char_ready()) {
            io_cli();
            std::uint8_t c = ring_take(s.rx_ring);
            io_sti();
            if (s.seven_bit) c &= 0x7F;
            return c;
        }
        if (!port_open()) return LOST_CARRIER;
        give_time_slice();
        if (!uart_carrier()) {
            uart_resume();
            return LOST_CARRIER;
        }
    }
}

bool uart_carrier() {
    return port_open() && !serial_state().output_given_up && (reg_in(UART_MSR) & MSR_DCD) != 0;
}

void uart_drain() {
    cpu_sti();
    wait_output(0, "sending");
}

void uart_wait_room() { wait_output(ROOM_TARGET, "queuing"); }

void uart_resume() {
    serial_state().output_paused = false;
    uart_kick();
}

void uart_lower_dtr() {
    if (!port_open()) return;
    reg_out(UART_MCR, static_cast<std::uint8_t>(reg_in(UART_MCR) & ~MCR_DTR));
}

void uart_raise_dtr() {
    if (!port_open()) return;
    reg_out(UART_MCR, static_cast<std::uint8_t>(reg_in(UART_MCR) | MCR_DTR | MCR_RTS));
}

void abort_output() {
    SerialState& s = serial_state();
    // The handler changes the rings too: whoever asks (the handler itself,
    // the output path, the line editor), the abort runs with interrupts off.
    bool enabled = cpu_interrupts_enabled();
    cpu_cli();
    ring_empty(s.tx_ring);
    ring_empty(s.rx_ring);
    display_state().line_count = LINES_ABORT_REQUESTED;
    display_state().type_ahead.clear();
    input_state().answer_line.clear();
    if (enabled) cpu_sti();
}

}  // namespace bc
