// The door lifecycle's part of DoorState.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/text.h"

namespace bc {

// logoff_marker: whether the logoff work has run at the exit.
constexpr std::int16_t LOGOFF_PENDING = -99;  // from start-up on
constexpr std::int16_t LOGOFF_DONE = -85;     // logoff_processing ran; carrier loss no longer matters

struct LifecycleState {
    Str50 config_file;
    Str50 system_dir;
    char mode_letter = '-';
    bool no_pause = false;
    bool local_login = false;
    Text<20> door_name;
    Text<37> version_text;
    Str50 home_dir;
    Str50 start_dir;
    Str50 door_bat_path;
    Str50 pcboard_sys_path;
    Str50 comspec;
    bool debug_requested = false;
    bool open_ok = false;
    std::int16_t logoff_marker = LOGOFF_PENDING;
    bool event_ran = false;
    // The warning that another door runs on the node, empty when none: the
    // door shows it again once it has drawn its own screen.
    Str128 busy_warning;
    // A start from a drop file: the command line of the node it made.
    bool drop_start = false;
    std::vector<std::string> drop_args;
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern LifecycleState& lifecycle;
}
inline LifecycleState& lifecycle_state() { return door_state_parts::lifecycle; }

}  // namespace bc
