// Start-up and the command line.
#pragma once

namespace bc {

// Program start-up before the door's main body, in the fixed order.
void program_startup();
void open_door();
void install_handlers();
void record_home_dir();
void local_sysop_login();
void read_debug_switch();
void init_door_state();

}  // namespace bc
