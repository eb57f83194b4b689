// What the runtime and the interface files reach above them: the output
// path, the caller's line and the call's guards. The output path registers
// them at start-up (display_register_hooks); until it has, each does
// nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

namespace bc {

struct RuntimeHooks {
    // The output path: the macros of a text filled in, a text to the caller
    // and the local screen, a line in the caller log.
    void (*expand_macros)(Str255& text) = [](Str255&) {};
    void (*display)(std::string_view text) = [](std::string_view) {};
    void (*display_line)(std::string_view text) = [](std::string_view) {};
    void (*display_translated_line)(std::string_view text) = [](std::string_view) {};
    void (*newline)() = [] {};
    void (*erase_line)(int extra) = [](int) {};
    void (*beep)() = [] {};
    void (*log_message)(std::string_view text, bool echo) = [](std::string_view, bool) {};
    // Whether the output path shows its texts on the local screen too (not
    // before PCBOARD.SYS is read, nor with its display switched off).
    bool (*shown_locally)() = [] { return false; };
    // The result file of a command, shown as a display file.
    void (*show_result_file)(std::string_view name) = [](std::string_view) {};
    // The caller's line and the call's guards.
    void (*com_close)() = [] {};
    std::int16_t (*minutes_left)() = []() -> std::int16_t { return 99; };
    void (*request_redisplay)() = [] {};
};

}  // namespace bc
