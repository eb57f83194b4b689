// The output path offers itself to the layers below it: the runtime's
// messages and guards and the interface files show their lines through it.
#include "display/display_state.h"
#include "display/macros.h"
#include "display/output.h"
#include "input/keys.h"
#include "pcbfiles/fields.h"
#include "input/timelimit.h"
#include "runtime/runtime_state.h"
#include "serial/port.h"

namespace bc {

void display_register_hooks() {
    RuntimeHooks& h = runtime_state().hooks;
    h.expand_macros = expand_macros;
    h.display = display;
    h.display_line = display_line;
    h.display_translated_line = display_translated_line;
    h.newline = newline;
    h.erase_line = erase_line;
    h.beep = beep;
    h.log_message = log_message;
    h.shown_locally = [] { return sys_flag_on(SYS_DISPLAY); };
    h.com_close = com_close;
    h.minutes_left = minutes_left;
    h.request_redisplay = request_redisplay;
}

}  // namespace bc
