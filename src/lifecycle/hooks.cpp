#include "lifecycle/hooks.h"

#include "console/console.h"
#include "console/console_state.h"
#include "dispfile/display_file.h"
#include "display/output.h"
#include "fileserv/flags.h"
#include "lifecycle/close.h"
#include "platform/platform.h"
#include "runtime/errors.h"

namespace bc {

void register_framework_hooks() {
    display_register_hooks();
    dispfile_register_hooks();
    fileserv_register_hooks();
    console_register_hooks();
    // The answer table's commands run as the return's own do.
    console_state().hooks.run_command = [](std::string_view text, const std::vector<std::string>& arguments) {
        run_command(text, arguments);
    };
    // The platform's notes for the sysop (a seat attached or left) go to
    // the error log as the door's warnings do, but not on the screen.
    host_set_note_hook([](std::string_view text) { error_log_append(Str255(text)); });
}

}  // namespace bc
