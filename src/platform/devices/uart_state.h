// The serial ports' part of the devices record: one 16550 per COM channel.
#pragma once

#include <cstdint>

#include "platform/host/line.h"

namespace bc {

constexpr int UART_FIFO_SIZE = 16;
constexpr int UART_WIRE_SIZE = 4096;

// No character type: a byte put on the wire then cannot stand for any
// other object, so the registers' state stays in the processor's registers
// over a handler's loop.
enum class WireByte : std::uint8_t {};

struct UartRxByte {
    std::uint8_t byte = 0;
    std::uint8_t errors = 0;  // parity, framing, break as the line status has them
};

struct Uart {
    int channel = 0;  // 0: no UART placed in this slot
    std::uint16_t base = 0;
    int irq = 0;
    std::uint8_t ier = 0;
    std::uint8_t lcr = 0x03;  // 8 data bits, no parity, one stop bit
    std::uint8_t mcr = 0x03;  // DTR and RTS up, as the BBS leaves a port during a call
    std::uint8_t scr = 0;
    std::uint16_t divisor = 3;  // 38400 bps; kept and reported, never slows the line
    bool fifo_on = false;
    int trigger = 1;
    UartRxByte rx[UART_FIFO_SIZE];
    int rx_head = 0;
    int rx_count = 0;
    std::uint8_t last_rx = 0;
    std::uint8_t tx[UART_FIFO_SIZE] = {};
    int tx_count = 0;
    int wire_count = 0;  // bytes on its wire
    bool overrun = false;
    bool thre_pending = false;  // the transmitter-empty interrupt, until IIR read or THR written
    std::uint8_t msr = 0;       // lines (bits 4-7) and their deltas (bits 0-3)
    bool asserting = false;     // its request is on the IRQ line
    int idle_id = 0;            // the idle wait's watch of the line's input
    int watched_fd = -1;
    // Bytes the transmitter sent while a handler ran, handed to the line in
    // one piece when the handler returns. After the registers, which stay
    // together.
    WireByte wire[UART_WIRE_SIZE] = {};
};

struct UartsState {
    Uart ports[LINE_CHANNELS];  // by channel - 1
    bool placed = false;        // the PC's COM1-COM4 are in their slots
    int idle_id = 0;            // the hook before every idle wait
    bool on_wire = false;       // some slot has bytes on its wire
    int asserting_on[8] = {};   // by IRQ: the UARTs whose request is on that line
    int falling = 0;            // the channel whose request is off but whose line has yet to fall (uart_access.h)
};

}  // namespace bc
