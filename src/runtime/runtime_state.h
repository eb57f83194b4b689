// The runtime's part of DoorState.
#pragma once

#include <cstdint>

#include "platform/regs.h"
#include "runtime/runtime_hooks.h"
#include "runtime/text.h"
#include "runtime/textfile.h"

namespace bc {

// DOS file access.
struct FioState {
    Regs fio_regs;
    Text<64> fio_name;
    Text<64> fio_handle_names[9];  // handles 2..10
    std::uint16_t fio_last_error = 0;
    bool fio_short_write = false;
    // The host's word on the last call that failed or came up short: its
    // host file and the reason ("no space left on device"); empty when the
    // host gave none.
    Str255 fault_path;
    Text<80> fault_reason;
    std::int16_t retry_count = 5;
    // Where failure lines go: null is the local console, otherwise the
    // debug log while it is open.
    TextFile* debug_output = nullptr;
    bool in_debug_output = false;  // a line is being written (no line about that line)
};

// The program's heap: a fixed arena with a first-fit free list kept
// inside the free blocks themselves (8-byte granules, merged on free).
constexpr std::uint32_t HEAP_SIZE = 65536;
constexpr std::uint32_t HEAP_NIL = 0xFFFFFFFFu;
struct HeapState {
    bool ready = false;                  // free list laid out on first use
    std::uint32_t free_head = 0;         // offset of the first free block, HEAP_NIL when none
    alignas(8) unsigned char arena[HEAP_SIZE];
};

// Utilities.
struct UtilState {
    std::uint8_t multitasker = 3;  // 3 not yet detected, 0 DESQview, 1 DoubleDOS, 2 none
    HeapState heap;
};

// Error reporting and fatal exits.
struct ErrorState {
    std::int16_t last_warned_minutes = 99;
    std::int16_t input_error_count = 0;
    TextFile debug_log;
    bool exit_handler_installed = false;
    // The run-time fault being reported, and the guard of the fatal path.
    std::uint16_t fault_code = 0;
    std::uintptr_t fault_address = 0;
    bool in_fatal = false;
    // A higher part's work on the fatal way out; null when there is none.
    void (*on_fatal)() = nullptr;
    // Why, in the host's words, for the fatal exit to come: a line of its own.
    Str255 reason_line;
};

// Local screen driver.
struct LocalScreenState {
    std::uint8_t caller_rows = 23;
    bool direct_video = true;
    std::uint8_t ansi_fg = 7;
    std::uint8_t ansi_bg = 0;
    bool in_escape = false;
    std::uint8_t params[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::uint8_t param_count = 0;
    std::uint16_t number = 0;
    bool digit_seen = false;
    int saved_x = 1;
    int saved_y = 1;
    bool cursor_moved = false;
    std::uint16_t saved_attribute = 0x07;
};

struct RuntimeState {
    FioState fio;
    UtilState util;
    ErrorState err;
    LocalScreenState screen;
    RuntimeHooks hooks;
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern RuntimeState& runtime;
}
inline RuntimeState& runtime_state() { return door_state_parts::runtime; }

}  // namespace bc
