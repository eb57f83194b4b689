// The caller's flagged files.
#pragma once

namespace bc {

void flag_files();
void unflag_files();
void show_flags();

// Registers "F" at a pause with the prompts below (start-up and tests).
void fileserv_register_hooks();

}  // namespace bc
