// The door's work files: not built yet.
#include "pcbfiles/door_files.h"

namespace bc {

void set_door_file_names() {}
void read_door_cmd() {}
void show_door_res() {}

}  // namespace bc
