// The caller's flagged files.
#pragma once

namespace bc {

void flag_files();
void unflag_files();
void show_flags();

}  // namespace bc
