// The terminal backend's part of the platform record.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/video/view.h"

namespace bc {

// Where the local keyboard's byte decoder stands.
enum class KeyPhase : std::uint8_t {
    idle,        // between keys
    utf8,        // inside a UTF-8 character
    escape,      // after ESC
    csi,         // after ESC [: parameters, then a final byte
    ss3,         // after ESC O: a modifier, then a final byte
    linux_fkey,  // after ESC [ [: the Linux console's F1-F5 letter
    prefix,      // after the console prefix: one character names a key
};

// The local keyboard's byte decoder: its phase, the bytes of the UTF-8
// character or the parameters of the sequence so far, and when the key
// began (an ESC alone is decided ESC_WAIT_US after it).
struct KeyDecoder {
    KeyPhase phase = KeyPhase::idle;
    std::uint8_t bytes[24] = {};
    int len = 0;
    bool overlong = false;  // more parameters than fit: the key is dropped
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
    int detach_requests = 0;  // Ctrl-] q, for a viewer of a served console
    // The screen in memory stands for a sysop's terminal (tests); a real
    // run without a terminal has none.
    bool memory_is_terminal = true;
    int idle_id = 0;
    int flush_id = 0;
    bool idle_watches_fd = false;
    bool keys_async = false;  // the kernel signals keyboard input (O_ASYNC)
    bool hooks_registered = false;
    std::int64_t last_render_us = 0;
    // The screen's lines and changes when the clock was last looked at.
    std::uint32_t lines_looked = 0;
    std::uint32_t changes_looked = 0;
    int colour_mode = 0;  // 16, 8 or 0 colours on the host terminal
    bool suspended = false;  // the terminal is lent to a child program
    char32_t glyphs[256] = {};
    // The part of the screen shown on a terminal smaller than it.
    ScreenView view;
    // The way out (a real run only): where the last words go.
    bool way_out_planned = false;  // a real run: platform_start planned it
    bool caller_on_stdio = false;
    int shown_fd = -1;           // the terminal the screen was drawn on
    bool alt_screen = false;     // its screen is gone once left
    bool stderr_may_copy = false;
    bool copying = false;        // the console layer's text goes to stderr too
    bool copy_mid_line = false;
    std::string error_log;       // host path of a fatal exit's log
};

}  // namespace bc
