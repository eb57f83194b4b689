// The caller display's part of DoorState.
#pragma once

#include <bitset>
#include <cstdint>

#include "display/display_hooks.h"
#include "runtime/text.h"

namespace bc {

// Marks that line_count carries besides the count of lines; comparisons
// on it are signed.
constexpr std::int16_t LINES_STOPPED = 1000;          // up to LINES_STOPPED_LAST: "No" at a pause, the listing stops
constexpr std::int16_t LINES_STOPPED_LAST = 1999;
constexpr std::int16_t LINES_ABORTED = 2000;          // and above: output aborted with Ctrl-K
constexpr std::int16_t LINES_REDISPLAY = 3000;        // above it the line editor redraws its prompt first
constexpr std::int16_t LINES_ABORT_GUARD = 8000;      // above it the next output shows "^K" first
constexpr std::int16_t LINES_ABORT_REQUESTED = 9000;  // set by abort_output; the next output makes it LINES_ABORTED
constexpr std::int16_t LINES_DOOR_OUTPUT = -10000;    // the door's own output does not pause
constexpr std::int16_t LINES_NON_STOP = -30000;       // the caller answered "NS": no more pauses

struct DisplayState {
    // Output path.
    std::int16_t line_count = 0;
    Text<128> type_ahead;
    Str255 current_line;
    bool printer_echo = false;
    bool debug_on = false;

    // Message parameters $2$ .. $8S$.
    Str128 p2, p3, p4;
    std::uint16_t p5w = 0, p6w = 0;
    std::int32_t p7l = 0;
    std::uint8_t p8s[4] = {0, 0, 0, 0};

    // Macro expansion's shared work text, and which of its characters a
    // macro put in: those are text, never part of a macro name.
    Str255 work;
    std::bitset<255> work_inserted;

    // ANSI colour.
    Text<12> colour_table[9] = {"0", "0;1;31", "0;1;32", "0;1;33", "0;1;34",
                                "0;1;35", "0;1;36", "0;1;37", "0"};
    Text<30> current_colour;

    DisplayHooks hooks;
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern DisplayState& display;
}
inline DisplayState& display_state() { return door_state_parts::display; }

}  // namespace bc
