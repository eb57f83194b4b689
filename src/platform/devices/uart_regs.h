// The 16550 UART as a driver sees it: its registers and their bits, and
// where a PC has its COM ports. For the device model and for the drivers
// above the platform.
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

// The I/O address and IRQ of COM channel 1..8 (5 and 6 have none; 7 and 8
// share the addresses of 4 and 3 on IRQ 5); 0 for others.
constexpr std::uint16_t uart_default_base(int channel) {
    constexpr std::uint16_t BASES[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0x2E8, 0x3E8};
    return channel >= 1 && channel <= 8 ? BASES[channel - 1] : 0;
}
constexpr int uart_default_irq(int channel) {
    constexpr int IRQS[8] = {4, 3, 4, 3, 0, 0, 5, 5};
    return channel >= 1 && channel <= 8 ? IRQS[channel - 1] : 0;
}

}  // namespace bc
