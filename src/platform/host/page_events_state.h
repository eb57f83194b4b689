// The page events' part of the platform record: the board they are told
// for and where they are logged.
#pragma once

#include <string>

namespace bc {

struct PageEventsState {
    bool ready = false;   // the door named its board
    std::string board;    // the board's name (CP437)
    int node = 0;
    std::string log;      // the page log's host path; empty: none
};

}  // namespace bc
