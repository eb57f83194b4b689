// The door's work files: command file, result file, debug log name.
#pragma once

namespace bc {

void set_door_file_names();
void read_door_cmd();
void show_door_res();

}  // namespace bc
