// The PC's serial ports: a 16550 UART per COM channel at the channel's I/O
// address, its far end the channel's host line. It sends as fast as the
// line takes bytes (the divisor is kept and reported, never used to slow
// the line) and takes received bytes from the line only as far as its
// receive FIFO has room, so the line's own buffer is the flow control.
#pragma once

#include <cstdint>

#include "platform/devices/uart_regs.h"

namespace bc {

// Puts channel's UART where the door will look for it: COMBASE and COMIRQ
// (decimal digits) when set, else the default address. A UART already at
// that address gives its place up. line_attach calls it.
void uart_connect(int channel);
// The channel's UART's base address (0: none) and divisor latch.
std::uint16_t uart_base(int channel);
std::uint16_t uart_divisor(int channel);

// Moves output to the lines and input from them, samples the modem lines
// and recomputes the interrupts. The machine touches and the idle wait run
// it; tests may call it to let the line's changes through at once.
void uart_serve_all();
// The same without running the interrupts: the devices' poll calls it
// every so many machine touches.
void uart_serve_lines();

// After the handlers ran: what they sent goes to the lines. True when
// the lines took some of it.
bool uart_flush_wires();
// The first port access places the PC's COM1-COM4.
void uart_place_defaults();

// The registers behind the port table's entries (uart_access.h has them
// for the direct accesses).
struct Uart;
std::uint8_t uart_port_read_fn(void* uart, std::uint16_t port);
void uart_port_write_fn(void* uart, std::uint16_t port, std::uint8_t value);

// Tests: a received byte arrives with line errors (LSR_OE, LSR_PE, LSR_FE,
// LSR_BI). With LSR_OE the byte is stored and the overrun flagged, as when
// the byte after it was lost.
void uart_inject(int channel, std::uint8_t byte, std::uint8_t errors);

}  // namespace bc
