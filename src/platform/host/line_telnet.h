// Telnet on a stream line, through libtelnet: the door offers to echo and
// to suppress go-ahead, and asks for binary both ways, so that bytes of
// every value pass (0xFF doubled on the wire).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/line_stream.h"

struct telnet_t;

namespace bc {

struct TelnetCodec {
    explicit TelnetCodec(StreamLine& line);
    ~TelnetCodec();
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    // Bytes from the wire: data goes to the line's input, answers to the
    // caller's negotiation to its output.
    void recv(const std::uint8_t* p, std::size_t n);
    // Data for the caller, escaped onto the line's output.
    void send(const std::uint8_t* p, std::size_t n);

    // libtelnet's events: data for the door, bytes for the wire.
    void deliver(const char* p, std::size_t n);
    void queue(const char* p, std::size_t n);

    StreamLine& line;
    telnet_t* telnet = nullptr;
    // Dropping data up to the IAC SE of a subnegotiation the library gave up.
    bool skipping = false;
};

}  // namespace bc
