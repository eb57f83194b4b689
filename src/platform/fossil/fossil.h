// The FOSSIL service on int 14h: the resident serial driver's functions, by
// number, over the UART of each channel (DX = channel - 1). Its receive
// and transmit buffers are its own; XON/XOFF and CTS are watched as the
// flow mask (function 0Fh) asks.
#pragma once

#include <cstdint>

namespace bc {

enum FossilFn : std::uint8_t {
    FOSSIL_RECEIVE_WAIT = 0x02,   // AL = the byte; waits while the carrier holds
    FOSSIL_STATUS = 0x03,         // AH line status, AL modem status (bit 7 carrier)
    FOSSIL_INIT = 0x04,           // AX = FOSSIL_SIGNATURE when the driver serves the port
    FOSSIL_DEINIT = 0x05,
    FOSSIL_DTR = 0x06,            // AL = 0 lower, 1 raise
    FOSSIL_PURGE_OUTPUT = 0x09,
    FOSSIL_PURGE_INPUT = 0x0A,
    FOSSIL_SEND_NO_WAIT = 0x0B,   // AX = 1 when the byte in AL was taken
    FOSSIL_FLOW = 0x0F,           // AL: bit 0 XON/XOFF on transmit, bit 1 CTS/RTS, bit 3 XON/XOFF on receive
    FOSSIL_BREAK_CHECK = 0x10,    // AL: bit 0 watch for ^C/^K, bit 1 hold the transmitter
    FOSSIL_INFO = 0x1B,           // CX bytes of the information record to ES:DI; AX = bytes given
    FOSSIL_ACTIVATE = 0x1C,       // as FOSSIL_INIT, where the driver knows it
    FOSSIL_DEACTIVATE = 0x1D,
    FOSSIL_RECEIVE_NO_WAIT = 0x20,  // AH = 0 and AL = the byte, else AX = FFFFh
};

constexpr std::uint16_t FOSSIL_SIGNATURE = 0x1954;
constexpr std::uint16_t FOSSIL_INFO_SIZE = 19;
constexpr std::uint8_t FOSSIL_FLOW_XON_TX = 0x01, FOSSIL_FLOW_CTS = 0x02, FOSSIL_FLOW_XON_RX = 0x08;

}  // namespace bc
