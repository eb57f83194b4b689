#include "platform/host/line_telnet.h"

#include <libtelnet.h>

namespace bc {

namespace {

// What we do and what we ask of the caller's client.
const telnet_telopt_t TELOPTS[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    auto* codec = static_cast<TelnetCodec*>(user);
    switch (ev->type) {
    case TELNET_EV_DATA:
        codec->deliver(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        codec->queue(ev->data.buffer, ev->data.size);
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
    if (telnet) telnet_send(telnet, reinterpret_cast<const char*>(p), n);
}

}  // namespace bc
