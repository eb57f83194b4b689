// The devices room's part of the platform record.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/devices/uart_state.h"
#include "platform/host/unique_fd.h"
#include "platform/platform.h"

namespace bc {

// A device's port handlers get back the context it claimed its ports with.
using PortReadFn = std::uint8_t (*)(void* device, std::uint16_t port);
using PortWriteFn = void (*)(void* device, std::uint16_t port, std::uint8_t value);

struct PortRange {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
    PortReadFn read = nullptr;
    PortWriteFn write = nullptr;
    void* device = nullptr;
    Uart* uart = nullptr;  // a UART's registers, reached without the table
    bool whole = false;    // it still answers on every port it claimed
};

// The primary 8259: request, in-service and mask registers, and the input
// lines as the devices drive them. Eight bits each, held in no character
// type: a device drives its line per byte, and a store of a character
// would make the compiler reload every other field after it.
struct PicState {
    std::uint16_t irr = 0;
    std::uint16_t isr = 0;
    std::uint16_t imr = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade, floppy open
    std::uint16_t lines = 0;
    bool read_isr = false;  // OCW3: a read of 20h gives ISR instead of IRR
    int icw_left = 0;       // initialisation words still expected at 21h
    bool icw4 = false;
};

// Timer channel 2 and the speaker gate of port 61h.
struct SpeakerState {
    std::uint8_t port61 = 0;
    std::uint8_t mode = 3;
    std::uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool low_next = true;     // the next byte of a low/high load is the low one
    std::uint8_t low = 0;
    std::uint16_t divisor = 0;
    bool loaded = false;
    bool sounding = false;
    std::uint16_t sounding_divisor = 0;
};

// The printer port of LPT1, backed by a file.
struct PrinterState {
    bool checked = false;  // the backend was looked up
    UniqueFd fd;
};

constexpr int MAX_PORT_RANGES = 16;

// The lines are served every so many touches, so that a loop that never
// waits (one polling the line status) still sees its caller without a host
// call per port access.
constexpr int SERVE_EVERY = 4096;

struct DevicesState {
    bool interrupts_enabled = true;
    int delivering = 0;
    InterruptHandler vectors[256] = {};
    PicState pic;
    SpeakerState speaker;
    PrinterState printer;
    UartsState uarts;
    PortRange ranges[MAX_PORT_RANGES];
    int range_count = 0;
    // By port: 1 + the index of the range that claimed it, 0 for none; in
    // pages of 256 ports, made when a claim first reaches them.
    std::unique_ptr<std::uint8_t[]> port_owner[256];
    // The UART whose registers were touched last, while it answers on all
    // of them: a driver touches the machine several times per byte it
    // sends, nearly always on one port.
    Uart* fast_uart = nullptr;
    std::uint16_t fast_base = 0;
    // Touches that pass before the one that serves the lines; a touch that
    // takes it below 0 looks at what is due: an interrupt the flag lets
    // through, bytes a handler left on a wire. Whatever makes one of those
    // due sets it to -1, so that most touches cost one decrement of memory
    // and a jump on its sign.
    int touches_to_look = SERVE_EVERY - 1;
    int serve_after = 0;  // touches from the look until the lines are served, while a look is due
};

}  // namespace bc
