// The door's work files: command file, result file, debug log name.
#pragma once

#include "runtime/text.h"

namespace bc {

void set_door_file_names();
// The debug log's name: CAPFILE, else DEBUG (with the node) .OUT.
Str50 debug_log_file_name();
void read_door_cmd();
void show_door_res();

}  // namespace bc
