// The live board view in this terminal, and a door's screen once the sysop
// attaches to it. The terminal is the platform's own terminal backend: the
// view is drawn as a PC text screen with the door's CP437 table, colours
// and small-terminal view, and the keys come through the door's own key
// decoder, so an attached door gets exactly what its own keyboard would
// send. Ctrl-] q or F12 leaves the door running and returns here.
#pragma once

#include <string>

namespace sysop {

// Runs until the sysop quits; the exit code. attach_node > 0 attaches to
// that node's door at once (of the board named, if one is).
int run_live(const std::string& board, int attach_node);

}  // namespace sysop
