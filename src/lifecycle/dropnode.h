// A start from a drop file of today's hosts: the caller is written into a
// PCBoard node of the door's own (a data folder with PCBOARD.SYS,
// PCBOARD.DAT, a users file and the caller logs), and the ordinary caller
// start then runs on it. The host's drop file is only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lifecycle/dropfile.h"
#include "runtime/text.h"

namespace bc {

// The command line of a drop-file start: --dropfile PATH [--data DIR]
// CONFIG_FILE [MODE] (the platform has taken --line and --raw off). True
// when the arguments begin with --dropfile.
bool drop_start_requested(const std::vector<std::string>& args);

// Reads the drop file, writes the node and returns the ordinary command
// line (CONFIG_FILE NODE_DIR [MODE]) in door_args. A bad command line or a
// malformed drop file ends the door (exit code 99) before anything is
// written.
void drop_start(const std::vector<std::string>& args, std::vector<std::string>& door_args);

// Around the call on a node the door keeps itself (a drop-file start), what
// the BBS would do: at the start (after the caller is loaded, before
// anything else is logged) the caller's log-on line in the caller log and
// the node's record in the node status file, "running a door", with the
// caller's name and place; at the end (close_door, after the logoff work)
// a line for a normal return and the node's record given back. The record
// is given back on the fatal way out too.
void drop_call_begins();
void drop_call_ends();

// Doors starting together on one board take turns at its users file,
// holding a lock on this byte: the record count, the blank records up to
// the caller's and the caller's own are one step, so that no door writes
// a blank over another's new caller. The byte lies past any record, so no
// record's lock is in its way.
constexpr std::int32_t USERS_TURN_OFFSET = 0x7FFFFFF0;

// The node's pieces, for the tests: the folders and the image and record
// the caller gets.
struct DropNode {
    Str255 data_dir;   // the data folder
    Str255 node_dir;   // data folder \NODEn
    Str255 users_file;
};
DropNode drop_node_paths(const std::string& data_dir, int node);
void drop_sys_image(const DropCaller& c, std::uint8_t (&image)[144]);
// A record for a caller met for the first time, or the caller's record of
// an earlier call brought up to this call.
void drop_user_record(const DropCaller& c, bool known, std::uint8_t (&record)[400]);

}  // namespace bc
