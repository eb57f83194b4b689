// The paging door.
#pragma once

namespace bc {

[[noreturn]] void door_main();
void read_page_settings();
void check_restricted_hours();
void check_wrapped_window();
void sound_ring();
void nosound();
[[noreturn]] void return_to_bbs();
[[noreturn]] void max_rings_reached();

}  // namespace bc
