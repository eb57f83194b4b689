// Host lines: the far end of a COM port of the PC. The UART model and the
// FOSSIL service move bytes between a port and the host line attached to
// its channel; the backends (socket with telnet, standard input and output,
// a TCP connection, a listening port, a serial device) live beside this
// header. Nothing above src/platform/ includes it.
#pragma once

#include <cstdint>
#include <memory>

namespace bc {

// One connection to the caller. Every call returns at once: a backend
// never blocks the one thread of the program.
class HostLine {
public:
    virtual ~HostLine() = default;
    // Bytes the caller sent, at most n; 0 when none are there now.
    virtual int read(std::uint8_t* buf, int n) = 0;
    // Bytes the host took, at most n; fewer (or 0) when it cannot take
    // more now. Bytes taken are on their way: the backend keeps them.
    virtual int write(const std::uint8_t* buf, int n) = 0;
    // The call is up: false once the far end hung up, reset or closed.
    virtual bool carrier() = 0;
    // Clear to send: the far end accepts data (hardware flow).
    virtual bool cts() { return true; }
    // Data terminal ready: lowering it hangs up where the line can.
    virtual void set_dtr(bool on) { (void)on; }
    virtual void set_rts(bool on) { (void)on; }
    // Descriptor the idle wait watches for input (-1: none).
    virtual int input_fd() const { return -1; }
    // Descriptor the idle wait watches for room to write while output is
    // held back (-1: none).
    virtual int output_fd() const { return -1; }
    // Output taken but not yet handed to the host.
    virtual bool output_pending() const { return false; }
    // Hands held output to the host as far as it takes it now.
    virtual void flush() {}
    // The idle wait found input_fd or output_fd ready: read ahead what
    // came in and hand on held output.
    virtual void serve() { flush(); }
};

constexpr int LINE_CHANNELS = 8;  // COM1..COM8

// The line of COM channel 1..8; nullptr when none is attached.
HostLine* line_of(int channel);
// Attaches (or with nullptr detaches) the line of a channel; the old one
// is closed.
void line_attach(int channel, std::unique_ptr<HostLine> line);

}  // namespace bc
