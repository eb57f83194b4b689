// The fossil room's part of the platform record.
#pragma once

#include <cstdint>

#include "platform/host/line.h"

namespace bc {

constexpr int FOSSIL_BUFFER_SIZE = 1024;  // each way

struct FossilBuffer {
    std::uint8_t data[FOSSIL_BUFFER_SIZE] = {};
    int head = 0;
    int count = 0;
};

struct FossilPort {
    bool active = false;
    FossilBuffer in;
    FossilBuffer out;
    std::uint8_t flow = 0;
    bool xoff_held = false;   // an XOFF came and no XON yet
    bool break_check = false;
    bool break_seen = false;  // a ^C or ^K since function 10h last asked
    bool tx_held = false;
};

struct FossilState {
    FossilPort ports[LINE_CHANNELS];
    // What kind of driver is loaded (tests try the others).
    bool installed = true;
    bool knows_activate = true;  // functions 1Ch and 1Dh
    bool free_one_less = false;  // reports one byte less free output room than it has
    int idle_id = 0;
};

}  // namespace bc
