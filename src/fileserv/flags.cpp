// File flags: not built yet.
#include "fileserv/flags.h"

namespace bc {

void flag_files() {}
void unflag_files() {}
void show_flags() {}

}  // namespace bc
