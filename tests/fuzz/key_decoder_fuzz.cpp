// The local keyboard's decoder on any bytes. Input: a byte n, then the
// bytes as the terminal sends them, a millisecond apart; after every n-th
// byte (n > 0) the ESC-alone wait passes.
#include <cstdio>
#include <cstdlib>

#include "platform/host/terminal.h"
#include "platform/host/terminal_state.h"

namespace {

void check(const bc::KeyDecoder& d, int n) {
    if (n < 0 || n > bc::DECODER_MAX_OUT || d.len < 0 || d.len > static_cast<int>(sizeof d.bytes)) {
        std::fprintf(stderr, "FUZZ FAULT: decoder gave %d keys, holds %d bytes\n", n, d.len);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    bc::KeyDecoder d;
    std::uint16_t out[bc::DECODER_MAX_OUT];
    std::int64_t now = 1000000;
    const std::size_t every = data[0];
    for (std::size_t i = 1; i < size; ++i) {
        now += 1000;
        check(d, bc::key_decoder_feed(d, data[i], now, out));
        check(d, bc::key_decoder_tick(d, now, false, out));
        if (every != 0 && i % every == 0) {
            now += bc::ESC_WAIT_US;
            check(d, bc::key_decoder_tick(d, now, false, out));
        }
    }
    check(d, bc::key_decoder_tick(d, now, true, out));
    return 0;
}
