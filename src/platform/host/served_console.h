// The served console: the local screen and keyboard on a Unix-domain
// socket, one more seat of the PC beside the terminal backend. Viewers
// connect (the door's user, root or the folder's group), get the door's
// hello and the page's status, and once attached the screen as it changes
// and the speaker's tones; their keys go into the BIOS keyboard as the
// terminal's do. Frames are sent only when the screen changed, before the
// door sleeps (and while it is busy at most every FRAME_INTERVAL_US); a
// viewer never makes the door wait: its output is bounded and a viewer
// that falls behind is dropped. The wire format is console_wire.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/served_console_state.h"
#include "platform/platform.h"

namespace bc {

// Serves in the sysop folder (sysop_dir.h) under the board's and node's
// name. A socket of that name that a killed door left is replaced; a live
// door's never is: while this door holds the node claim the old socket is
// a dead door's, else a connection tells. False (with a note) when nothing
// is served.
bool served_console_open(const std::string& board_host_path, int node, std::string_view board_name);
// Tells every viewer the door ends, closes them and removes the socket.
void served_console_close();
bool served_console_serving();
const std::string& served_console_path();
int served_console_viewer_count();

// From the terminal backend's pump (int 16h, between texts): keys that came
// and, while the door is busy, frames when due.
void served_console_pump();
// The page as the paging door tells it (host_page_status), with how and by
// whom it was answered.
void served_console_status(const PageStatus& s, PageHow how, const std::string& user);
// The user of a seat by its number (the keys it typed carry it); empty
// when it is not known.
std::string served_console_seat_user(std::uint16_t seat);
// From the speaker and the local screen's bell.
void served_console_tone(bool on, std::uint16_t divisor);
void served_console_bell();

constexpr std::int64_t FRAME_INTERVAL_US = 20000;
// What a viewer may have queued before it counts as fallen behind.
constexpr std::size_t VIEWER_OUTPUT_LIMIT = 256 * 1024;
// Keys of one viewer held while the keyboard buffer is full; past that its
// socket is not read until there is room.
constexpr std::size_t VIEWER_KEYS_HELD = 64;

}  // namespace bc
