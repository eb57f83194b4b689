#include "pcbfiles/written_files.h"

#include "display/display_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/door_files.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/util.h"

namespace bc {

namespace {

struct Written {
    const char* what;  // where the name comes from, for the sysop
    Str255 name;
};

}  // namespace

void check_written_files(std::string_view caller_log) {
    const SystemConfig& c = pcbfiles_state().cfg;
    Str255 users = heap_text(c.users_file);
    trim_left(users);
    trim_right(users);
    if (users.empty()) error_exit("No users file on line 29 of PCBOARD.DAT");

    const Written files[] = {
        {"the users file (PCBOARD.DAT line 29)", heap_text(c.users_file)},
        {"the caller log (PCBOARD.DAT line 30)", Str255(caller_log)},
        {"PCBOARD.SYS", Str255(lifecycle_state().pcboard_sys_path)},
        {"the node status file (PCBOARD.DAT line 41)", heap_text(c.node_status_file)},
        {dos_env("CAPFILE").empty() ? "the debug log" : "the debug log (CAPFILE)", Str255(debug_log_file_name())},
    };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        for (std::size_t j = i + 1; j < std::size(files); ++j) {
            if (!dos_same_file(files[i].name.view(), files[j].name.view())) continue;
            display_state().p2 = files[i].what;
            display_state().p3 = files[j].what;
            display_state().p4 = files[j].name;
            error_exit("$2$ and $3$ are one file: $4$");
        }
    }
}

}  // namespace bc
