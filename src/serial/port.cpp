// The port interface. Until a serial driver is built there is no port:
// every operation behaves as for port 0.
#include "serial/port.h"

#include "display/display_state.h"
#include "input/input_state.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "serial/serial_state.h"

namespace bc {

void select_com_driver() { serial_state().use_fossil = false; }

void com_open() {
    if (pcbfiles_state().local_mode) serial_state().com_port = 0;
}

void com_close() {}
void com_send(std::string_view) {}
bool com_char_ready() { return false; }
std::uint8_t com_read_char() { return LOST_CARRIER; }

bool com_carrier() {
    // NOCD set to anything hides carrier loss.
    if (!dos_env("NOCD").empty()) return true;
    return false;
}

void com_set_flow(bool) {}
void com_drain() {}
void com_lower_dtr() {}
void com_raise_dtr() {}
void uart_wait_room() {}
void uart_resume() {}

void abort_output() {
    serial_state().rx_ring.head = serial_state().rx_ring.tail = 0;
    serial_state().rx_ring.count = 0;
    serial_state().tx_ring.head = serial_state().tx_ring.tail = 0;
    serial_state().tx_ring.count = 0;
    display_state().line_count = LINES_ABORT_REQUESTED;
    display_state().type_ahead.clear();
    input_state().answer_line.clear();
}

}  // namespace bc
