// The port interface. Until a serial driver is built there is no port:
// every operation behaves as for port 0.
#include "serial/port.h"

#include "lifecycle/door_state.h"
#include "platform/platform.h"

namespace bc {

void select_com_driver() { ds().ser.use_fossil = false; }

void com_open() {
    if (ds().pcb.local_mode) ds().ser.com_port = 0;
}

void com_close() {}
void com_send(std::string_view) {}
bool com_char_ready() { return false; }
std::uint8_t com_read_char() { return 227; }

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
    DoorState& s = ds();
    s.ser.rx_ring.head = s.ser.rx_ring.tail = 0;
    s.ser.rx_ring.count = 0;
    s.ser.tx_ring.head = s.ser.tx_ring.tail = 0;
    s.ser.tx_ring.count = 0;
    s.dsp.line_count = 9000;
    s.dsp.type_ahead.clear();
    s.in.answer_line.clear();
}

}  // namespace bc
