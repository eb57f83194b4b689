// The caller input and guards' part of DoorState.
#pragma once

#include <cstdint>

#include "runtime/text.h"
#include "runtime/textfile.h"

namespace bc {

struct ActivityRecord {
    std::int16_t count = 0;
    double a = 1.0;
    double b = 1.0;
};

struct InputState {
    // Key input and line editor.
    Str255 answer_line;
    Str255 answer;
    std::int16_t answer_number = 0;
    bool key_from_caller = false;
    bool chat_active = false;
    bool input_file_active = false;
    TextFile input_file;
    std::int32_t full_line_bell_ms = -1;  // when a full line last rang (ms of the day), -1: never

    // Carrier watch.
    bool carrier_guard = false;

    // Time limits and events.
    bool forced_logoff = false;
    bool event_notice_pending = true;
    bool time_limit_guard = false;
    bool credit_guard = false;
    std::int32_t last_time_update = 0;  // seconds since midnight
    char activity = '0';
    ActivityRecord activities[44];
    ActivityRecord current_activity;
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern InputState& input;
}
inline InputState& input_state() { return door_state_parts::input; }

}  // namespace bc
