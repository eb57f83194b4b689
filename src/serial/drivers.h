// The two drivers behind the port interface, for port.cpp and the tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "serial/serial_state.h"

namespace bc {

// ---- the rings: the interrupt handler's and the main line's ------------------------
inline void ring_put(Ring& r, std::uint8_t c) {
    r.data[r.head] = static_cast<RingByte>(c);
    if (++r.head == RING_SIZE) r.head = 0;  // no division: it runs per byte
    ++r.count;
}
// A run of bytes at once; n is at most the room left.
inline void ring_put_run(Ring& r, const char* p, std::size_t n) {
    std::size_t first = std::min<std::size_t>(n, RING_SIZE - r.head);
    std::memcpy(r.data + r.head, p, first);
    std::memcpy(r.data, p + first, n - first);
    std::size_t head = r.head + n;
    r.head = static_cast<std::uint16_t>(head >= RING_SIZE ? head - RING_SIZE : head);
    r.count = static_cast<std::int16_t>(r.count + static_cast<std::int16_t>(n));
}
inline std::uint8_t ring_take(Ring& r) {
    auto c = static_cast<std::uint8_t>(r.data[r.tail]);
    if (++r.tail == RING_SIZE) r.tail = 0;
    --r.count;
    return c;
}
void ring_empty(Ring& r);

// ---- the interrupt-driven UART driver ----------------------------------------
void uart_select_port();
void uart_open();
void uart_close();
void uart_send(std::string_view text);
bool uart_char_ready();
std::uint8_t uart_read_char();
bool uart_carrier();  // DCD
void uart_drain();
void uart_lower_dtr();
void uart_raise_dtr();
void uart_isr();

// ---- the FOSSIL driver -----------------------------------------------------------
void fossil_open();
void fossil_close();
void fossil_poll();
bool fossil_char_ready();
std::uint8_t fossil_read_char();
bool fossil_carrier();
void fossil_send(std::string_view text);
void fossil_set_flow(bool on);
std::int32_t fossil_pending();
void fossil_drain();
void fossil_lower_dtr();
void fossil_raise_dtr();

// ---- waits for output -------------------------------------------------------------
// A wait for the caller's line to take output ends when the carrier goes or
// after this long; either end is logged and the output given up. A line
// that took nothing for so long ends the call: DTR is dropped and from then
// on the port reports no carrier, so the door logs the caller off.
constexpr std::int32_t OUTPUT_WAIT_LIMIT_MS = 60000;
struct OutputWait {
    std::int32_t start_ms;
};
OutputWait output_wait_start();
// True when the wait is over: no carrier, or the limit passed. `what`
// names the wait in the log line.
bool output_wait_over(const OutputWait& w, bool carrier, std::string_view what);

}  // namespace bc
