// A door's screen as the terminal in the page draws it: the cells that
// differ from what the page shows, as cursor moves, colours and the CP437
// glyphs in UTF-8, with the door's cursor after them. The page's terminal
// is 80 columns wide and as tall as the door's screen; nothing the door
// shows ever reaches it as a control, since every cell is written as its
// glyph.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/console_wire.h"

namespace web {

// The SGR sequence of a PC attribute: foreground bits 0-3, background 4-6,
// blink bit 7.
std::string attr_sgr(std::uint8_t attr);

class ScreenToAnsi {
public:
    // What brings the page's terminal from what it shows to `now` (every
    // cell when whole, or after a change of the row count, which the
    // page's terminal must have taken first); empty when nothing differs.
    std::string update(const bc::WireScreen& now, bool whole = false);
    int rows() const { return shown_.rows; }

private:
    bc::WireScreen shown_;
    bool drawn_ = false;
};

}  // namespace web
