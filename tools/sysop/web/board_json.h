// The board view as the page gets it: one JSON message with every board,
// and under each its nodes (from the node status file and from the doors
// that serve their consoles), a paging node with its caller, the reason and
// the time waited. Callers' texts are CP437 and go as their glyphs; the page
// shows them as text only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sysop/board_view.h"

namespace web {

// A door's id in the page's links: its socket's name without ".sock".
std::string door_id(const std::string& socket_path);

// {"type":"board","boards":[{"name","path","nodes":[{"node","what",
// "caller","city","paging","waited","since","reason","last","door"}]}]}.
// Without `waited` the time waited is left out, so that two views can be
// compared for a change worth sending.
std::string board_message(const std::vector<sysop::Board>& boards, bool waited = true);

}  // namespace web
