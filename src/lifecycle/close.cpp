#include "lifecycle/close.h"

#include "console/status.h"
#include "input/carrier.h"
#include "lifecycle/door_state.h"
#include "pcbfiles/pcboard_sys.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "serial/port.h"

namespace bc {

[[noreturn]] void close_door() {
    DoorState& s = ds();
    if (!s.life.local_login && s.in.forced_logoff) {
        logoff_processing();
        drop_carrier();
        if (s.life.event_ran || s.pcb.cfg.off_hook_when_done) go_off_hook();
    }
    save_user_record();
    if (s.life.local_login)
        close_status_line();
    else if (s.in.forced_logoff)
        blank_pcboard_sys();
    else
        update_pcboard_sys();
    com_close();
    debug_log_close();
    host_exit(0);
}

// The logoff work and command execution arrive with PCBoard's files.
void logoff_processing() { ds().life.logoff_marker = -85; }
void logoff_lines(std::int32_t) {}
void run_command(std::string_view) {}

}  // namespace bc
