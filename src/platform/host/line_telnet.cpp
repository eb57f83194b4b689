#include "platform/host/line_telnet.h"

#include <libtelnet.h>

#include <cstring>

namespace bc {

namespace {

// What we do and what we ask of the caller's client.
const telnet_telopt_t TELOPTS[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The library gave up a subnegotiation it could not hold (past its 16 KB)
// and reads the rest of it as data. This libtelnet leaves the event's error
// code unset (not even to be read); the function that reports it, or its
// words, tell.
bool subnegotiation_given_up(const telnet_event_t& ev) {
    const auto& e = ev.error;
    return (e.func != nullptr && std::strcmp(e.func, "_buffer_byte") == 0) ||
           (e.msg != nullptr && std::strstr(e.msg, "subnegotiation buffer") != nullptr);
}

void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    auto* codec = static_cast<TelnetCodec*>(user);
    switch (ev->type) {
    case TELNET_EV_DATA:
        // The body of a subnegotiation given up is no key of the caller's.
        if (!codec->skipping) codec->deliver(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        codec->queue(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
        if (subnegotiation_given_up(*ev)) codec->skipping = true;
        break;
    case TELNET_EV_IAC:
        if (ev->iac.cmd == TELNET_SE) codec->skipping = false;  // its end
        break;
    case TELNET_EV_SUBNEGOTIATION:
        codec->skipping = false;  // an end the library saw itself
        break;
    default:  // commands, options we refuse, a client's protocol slips: nothing for the door
        break;
    }
}

}  // namespace

TelnetCodec::TelnetCodec(StreamLine& l) : line(l) {
    telnet = telnet_init(TELOPTS, on_event, 0, this);
    if (!telnet) return;
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_BINARY);
}

TelnetCodec::~TelnetCodec() {
    if (telnet) telnet_free(telnet);
}

void TelnetCodec::deliver(const char* p, std::size_t n) {
    line.received(reinterpret_cast<const std::uint8_t*>(p), n);
}

void TelnetCodec::queue(const char* p, std::size_t n) { line.queue_raw(p, n); }

void TelnetCodec::recv(const std::uint8_t* p, std::size_t n) {
    if (telnet) telnet_recv(telnet, reinterpret_cast<const char*>(p), n);
}

void TelnetCodec::send(const std::uint8_t* p, std::size_t n) {
    if (!telnet) return;
    // Only IAC needs doubling, and no option we agree to changes the data
    // stream (no compression): text without one goes out as it is, without
    // the library's look at every byte.
    if (std::memchr(p, TELNET_IAC, n) == nullptr)
        queue(reinterpret_cast<const char*>(p), n);
    else
        telnet_send(telnet, reinterpret_cast<const char*>(p), n);
}

}  // namespace bc
