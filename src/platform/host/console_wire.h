// The served console's wire format: what a door and a viewer of its
// console say to each other on the door's Unix-domain socket. Every message
// is a four-byte header (its type, a zero byte, the body's length as 16 bits
// little-endian) and the body; numbers are little-endian, a text is its
// length (16 bits) and its bytes, CP437 as the door has them.
// docs/console-wire.md describes each message; the door and bellcote-sysop
// both speak it through these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/video/video_state.h"

namespace bc {

// Raised when a message changes meaning; a viewer that speaks another
// version is refused.
constexpr std::uint16_t WIRE_VERSION = 1;
constexpr std::size_t WIRE_HEADER_SIZE = 4;
constexpr std::size_t WIRE_MAX_BODY = 65535;

enum class WireType : std::uint8_t {
    // The door to its viewers.
    hello = 0x01,    // who the door is: version, node, process, rows, board
    status = 0x02,   // whether it pages, the caller, the reason, the last event
    screen = 0x03,   // rows, cursor, and the cells that changed
    tone = 0x04,     // the speaker: a frequency, 0 when it stops
    bell = 0x05,     // the local screen's bell
    notice = 0x06,   // one line for this viewer alone (a key that was refused)
    refused = 0x07,  // one line, then the door closes the connection
    bye = 0x08,      // the door ends
    // A viewer to the door.
    attach = 0x81,   // version: from now on the screen and the keys
    keys = 0x82,     // PC key codes, 16 bits each
    detach = 0x83,   // back to the status alone
};

// A message's body, built field by field; message() adds the header.
class WireWriter {
public:
    WireWriter& u8(std::uint8_t v);
    WireWriter& u16(std::uint16_t v);
    WireWriter& u32(std::uint32_t v);
    WireWriter& text(std::string_view s);  // cut to what a body can hold
    WireWriter& bytes(std::string_view s);
    std::size_t size() const { return body_.size(); }
    std::string message(WireType type) const;

private:
    std::string body_;
};

// Reads a body field by field; a field past its end reads as 0 or empty
// and leaves ok() false.
class WireReader {
public:
    explicit WireReader(std::string_view body) : body_(body) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::string text();
    bool ok() const { return ok_; }
    bool at_end() const { return at_ >= body_.size(); }

private:
    std::string_view body_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Takes the first whole message off the front of `buffer`; false while the
// buffer holds none yet.
bool wire_take(std::string& buffer, WireType& type, std::string& body);

struct WireHello {
    std::uint16_t version = WIRE_VERSION;
    std::uint16_t node = 0;
    std::uint32_t pid = 0;
    std::uint8_t rows = 25;
    std::string board;       // the board's host path: its node status file or data folder
    std::string board_name;  // from PCBOARD.DAT
    std::string node_dir;    // the node folder's host path
    std::string page_log;    // the page log's host path; empty when there is none
};
std::string wire_hello(const WireHello& h);
bool wire_read_hello(std::string_view body, WireHello& h);

// The page as the paging door last told it.
struct WireStatus {
    bool paging = false;
    std::uint8_t event = 0;        // PageEvent
    std::uint32_t waited_s = 0;    // seconds since the page began, as sent
    std::string since;             // HH:MM on the door's clock
    std::string caller, city, reason;
    std::uint8_t how = 0;          // PageHow of the last answer
    std::string user;              // the seat's user when a seat answered
};
std::string wire_status(const WireStatus& s);
bool wire_read_status(std::string_view body, WireStatus& s);

// A screen as a viewer keeps it: the cells of every row, the row count and
// the cursor (row 255: hidden).
struct WireScreen {
    int rows = 25;
    int cursor_col = 0, cursor_row = 0;
    VideoCell cells[SCREEN_CELLS];
};
constexpr std::uint8_t WIRE_CURSOR_HIDDEN = 0xFF;
// The screen message that brings `shown` to `now` (every row when whole,
// else the runs of cells that differ); empty when nothing differs. `shown`
// becomes `now`.
std::string wire_screen_update(WireScreen& shown, const WireScreen& now, bool whole);
// Applies a screen message; false when it is malformed.
bool wire_apply_screen(std::string_view body, WireScreen& screen);

}  // namespace bc
