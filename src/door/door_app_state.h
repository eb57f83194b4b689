// The paging door's part of DoorState.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "runtime/text.h"

namespace bc {

struct PageSettings {
    std::int16_t ring_limit = 0;
    Str255 restricted_hours;
    std::int16_t restricted_ring_limit = 0;
    std::int16_t tone_frequency_1 = 0;
    std::int16_t tone_frequency_2 = 0;
    std::int16_t tone_millis = 0;
};

// Where the page stands, for the events it tells.
enum class PagePhase : std::uint8_t {
    before,    // not ringing yet
    ringing,
    chatting,  // a chat that opened during a ring line answered it
    over,      // it ended
};

struct PageRun {
    Text<65> page_reason;
    bool restricted = false;
    Text<5> window_start;
    Text<11> window_end;
    std::uint16_t ring_count = 0;
    std::int16_t reminder_count = 0;
    PagePhase phase = PagePhase::before;
    PageEvent last_event = PageEvent::none;
};

struct DoorAppState {
    PageSettings settings;
    PageRun run;
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern DoorAppState& door;
}
inline DoorAppState& door_app_state() { return door_state_parts::door; }

}  // namespace bc
