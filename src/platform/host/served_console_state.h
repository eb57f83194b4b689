// The served console's part of the platform record: the listening socket,
// the viewers, the screen as the attached viewers have it, and the page as
// the paging door last told it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/console_wire.h"
#include "platform/host/unique_fd.h"

namespace bc {

constexpr std::size_t SEATS_REMEMBERED = 64;

// One connection to the door's console.
struct ConsoleViewer {
    UniqueFd fd;
    int idle_id = 0;
    bool attached = false;  // gets the screen and may type; else the status alone
    bool gone = false;      // closed; taken out of the list at the next chance
    std::string user;       // the peer's user name
    pid_t pid = 0;
    std::uint16_t seat = 0; // the number its keys carry in the keyboard buffer
    std::string out;        // bytes the socket has not taken yet
    std::string in;         // bytes of a message not yet whole
    std::deque<std::uint16_t> keys;  // keys waiting for room in the keyboard buffer
    short events = 0;       // what the idle wait watches
};

struct ServedConsoleState {
    bool serving = false;
    bool hooks = false;  // the exit hook is registered
    UniqueFd listener;
    int listen_id = 0;
    int flush_id = 0;
    std::string path;        // the socket's path
    dev_t path_dev = 0;      // and what it was when the door made it:
    ino_t path_ino = 0;      // the door removes only its own
    uid_t user = 0;          // the door's user
    gid_t group = 0;         // the folder's group
    WireHello hello;
    std::vector<std::unique_ptr<ConsoleViewer>> viewers;
    // The screen as the attached viewers have it, and the video room's
    // change count when it was sent.
    WireScreen shown;
    bool shown_valid = false;
    std::uint32_t shown_changes = 0;
    std::int64_t last_frame_us = 0;
    // The screen's lines and changes when the clock was last looked at.
    std::uint32_t lines_looked = 0;
    std::uint32_t changes_looked = 0;
    // The seats' numbers and users, the last SEATS_REMEMBERED of them.
    std::uint16_t next_seat = 0;
    std::deque<std::pair<std::uint16_t, std::string>> seat_users;
    // The page.
    WireStatus status;
    std::int64_t since_us = 0;  // when the page began, on the monotonic clock
};

}  // namespace bc
