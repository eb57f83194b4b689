// The page events' part of the platform record: the board they are told
// for, where they are logged, the sysop's notifier and the runs of it that
// have not ended yet.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/host/unique_fd.h"

namespace bc {

// A run of the notifier the door has not reaped yet.
struct NotifierRun {
    pid_t pid = 0;
    std::string program, event;
    UniqueFd report;  // says why its exec failed; closes when the exec worked
};

struct PageEventsState {
    bool ready = false;   // the door named its board
    std::string board;    // the board's name (CP437)
    int node = 0;
    std::string log;      // the page log's host path; empty: none
    std::string notifier; // BELLCOTE_NOTIFY; empty: none
    std::vector<NotifierRun> runs;
    int reap_id = 0;      // the idle wait's hook while runs are out
    bool exit_hook = false;
};

}  // namespace bc
