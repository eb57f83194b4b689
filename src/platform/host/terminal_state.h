// The terminal backend's part of the platform record.
#pragma once

#include <cstdint>
#include <deque>

namespace bc {

// The local keyboard's byte decoder: the bytes of an escape sequence or of
// a UTF-8 character that are not complete yet, and when the first came.
struct KeyDecoder {
    std::uint8_t seq[24] = {};
    int len = 0;
    std::int64_t start_us = 0;
};

// A scripted input of the memory backend: a PC key code, or one byte as
// the terminal would send it (through the decoder).
struct ScriptedInput {
    bool raw = false;
    std::uint16_t value = 0;
};

struct TerminalState {
    bool curses = false;  // drawn on the host terminal with ncurses
    int in_fd = -1;       // the host terminal's keyboard
    int out_fd = 1;       // and its screen
    int height = 0;       // rows of the host terminal; 0 without one
    int width = 0;
    KeyDecoder decoder;
    std::deque<ScriptedInput> script;
    int bells = 0;
    int idle_id = 0;
    int flush_id = 0;
    bool idle_watches_fd = false;
    bool keys_async = false;  // the kernel signals keyboard input (O_ASYNC)
    bool hooks_registered = false;
    std::int64_t last_render_us = 0;
    int colour_mode = 0;  // 16, 8 or 0 colours on the host terminal
    bool suspended = false;  // the terminal is lent to a child program
    char32_t glyphs[256] = {};
};

}  // namespace bc
