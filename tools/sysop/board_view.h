// The board view: a line per node of each board, from the board's node
// status file (where it has one) and from the doors that serve their
// consoles. A paging node shows its caller, the reason and how long the
// caller has waited. Callers' texts are CP437 and shown as their glyphs,
// control bytes too: nothing of them reaches the terminal as a control.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/node_file.h"
#include "sysop/door_link.h"

namespace sysop {

struct NodeFileEntry {
    std::uint16_t node = 0;
    bc::NodeStatusRecord record;
};

struct Board {
    std::string key;        // the board's host path, as the doors name it
    std::string name;       // its name, from a door
    std::string node_file;  // the node status file read, if any
    std::vector<NodeFileEntry> nodes;  // its records in use
    std::vector<DoorSeen> doors;       // by node
};

// The boards of the doors seen, or only the board named by `board_path`
// (its data folder, node status file or node folder), which is listed
// from its node status file also when no door runs. False (with `error`)
// when the named board cannot be read at all.
bool gather_boards(const std::vector<DoorSeen>& doors, const std::string& board_path, std::vector<Board>& out,
                   std::string& error);

// One line of the view: a board's heading or a node; a node a door serves
// names that door (its index in the board's doors), -1 otherwise.
struct ViewLine {
    std::string text;  // CP437, as the callers' texts are
    std::string path;  // a heading's board path, as the host names it
    bool heading = false;
    bool paging = false;
    int door = -1;
    std::uint16_t node = 0;
};
std::vector<ViewLine> board_view_lines(const std::vector<Board>& boards);
// The view as plain text, one line per node under a line per board.
std::string board_view_text(const std::vector<Board>& boards);

// The path with its links resolved, as the doors name their boards; as
// given when it cannot be resolved.
std::string real(const std::string& path);
// Whether a door serves the board at this real path (its data folder,
// node status file or node folder).
bool door_of_board(const DoorSeen& d, const std::string& board_real_path);
// A name in a folder, found without regard to letter case (as the door
// finds its files); empty when there is none.
std::string find_in(const std::string& dir, const char* name);

// CP437 text as its glyphs in UTF-8.
std::string glyphs(std::string_view cp437);
// Seconds as M:SS, or H:MM:SS from an hour on.
std::string waited_text(std::uint32_t seconds);

}  // namespace sysop
