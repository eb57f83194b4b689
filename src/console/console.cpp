#include "console/console.h"

#include "console/node_status.h"
#include "console/status.h"
#include "console/sysop_keys.h"
#include "display/display_state.h"

namespace bc {

void console_register_hooks() {
    DisplayHooks& h = display_state().hooks;
    h.sysop_key = sysop_key;
    h.chat_requests = check_chat_request;
    h.status_rows = [] { show_status(0); };
    h.translate_answer = translate_answer;
    h.node_operation = set_node_operation;
}

}  // namespace bc
