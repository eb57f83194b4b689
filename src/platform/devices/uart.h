// The PC's serial ports: a 16550 UART per COM channel at the channel's I/O
// address, its far end the channel's host line. It sends as fast as the
// line takes bytes (the divisor is kept and reported, never used to slow
// the line) and takes received bytes from the line only as far as its
// receive FIFO has room, so the line's own buffer is the flow control.
#pragma once

#include <cstdint>

namespace bc {

// Register offsets from the base address (DLL and DLM with LCR_DLAB set).
constexpr std::uint16_t UART_RBR = 0, UART_THR = 0, UART_DLL = 0;
constexpr std::uint16_t UART_IER = 1, UART_DLM = 1;
constexpr std::uint16_t UART_IIR = 2, UART_FCR = 2;
constexpr std::uint16_t UART_LCR = 3, UART_MCR = 4, UART_LSR = 5, UART_MSR = 6, UART_SCR = 7;

constexpr std::uint8_t IER_RDA = 0x01, IER_THRE = 0x02, IER_RLS = 0x04, IER_MS = 0x08;
constexpr std::uint8_t IIR_NONE = 0x01, IIR_MS = 0x00, IIR_THRE = 0x02, IIR_RDA = 0x04, IIR_RLS = 0x06,
                       IIR_TIMEOUT = 0x0C, IIR_FIFOS = 0xC0;
constexpr std::uint8_t FCR_ENABLE = 0x01, FCR_CLEAR_RX = 0x02, FCR_CLEAR_TX = 0x04;
constexpr std::uint8_t LCR_DLAB = 0x80;
constexpr std::uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10;
constexpr std::uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10,
                       LSR_THRE = 0x20, LSR_TEMT = 0x40, LSR_FIFO_ERROR = 0x80;
constexpr std::uint8_t MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08, MSR_CTS = 0x10,
                       MSR_DSR = 0x20, MSR_RI = 0x40, MSR_DCD = 0x80;

// The address and IRQ of channel 1..8 as a PC has them; 0 for 5 and 6.
std::uint16_t uart_default_base(int channel);
int uart_default_irq(int channel);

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
// The devices' poll: every so many machine touches the lines are served.
void uart_touch();
// The first port access places the PC's COM1-COM4.
void uart_place_defaults();

// Tests: a received byte arrives with line errors (LSR_OE, LSR_PE, LSR_FE,
// LSR_BI). With LSR_OE the byte is stored and the overrun flagged, as when
// the byte after it was lost.
void uart_inject(int channel, std::uint8_t byte, std::uint8_t errors);

}  // namespace bc
