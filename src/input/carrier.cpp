#include "input/carrier.h"

#include "display/output.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/local_screen.h"
#include "runtime/util.h"
#include "serial/port.h"
#include "serial/serial_state.h"

namespace bc {

bool end_signal_seen() {
    if (host_end_signal() == 0) return false;
    input_state().forced_logoff = true;
    return true;
}

void check_carrier() {
    if (input_state().carrier_guard) return;
    input_state().carrier_guard = true;
    end_signal_seen();
    // Before the caller's line is opened (a fault at start-up) no carrier
    // can have been lost.
    if (!pcbfiles_state().local_mode && serial_state().line_opened && !com_carrier()) {
        if (!input_state().forced_logoff && lifecycle_state().logoff_marker != LOGOFF_DONE) {
            delay_ms(1000);
            if (!com_carrier() && (lifecycle_state().mode_letter == '-' || lifecycle_state().mode_letter == 'N')) {
                newline();
                log_message("Carrier Lost ...", true);
            }
        }
        input_state().forced_logoff = true;
    }
    input_state().carrier_guard = false;
}

void drop_carrier() {
    con_write("Drop Carrier .");
    uart_resume();
    com_drain();
    if (!com_carrier()) return;
    con_write(".");
    bool same_speed = sys_text(SYS_CONNECT_SPEED) == sys_text(SYS_PORT_SPEED);
    // A BBS that ends the call by signal does not wait long for us.
    delay_ms(pcbfiles_state().local_mode || same_speed || host_end_signal() != 0 ? 100 : 5000);
    con_write(".");
    com_lower_dtr();
    delay_ms(500);
    con_write(".  ");
}

void read_modem_response() {
    com_drain();
    std::int32_t start = seconds_now();
    Str255 partial;
    Str255& response = input_state().answer_line;
    response.clear();
    while (response.empty()) {
        std::int32_t now = seconds_now();
        if (now > start + 1 || now < start) {
            response = partial + "?";
        } else if (com_char_ready()) {
            std::uint8_t c = com_read_char();
            if (c >= 0x20 && c <= 0x7E) {
                partial.push_back(static_cast<char>(c));
            } else if (c == 0x0A && partial.size() >= 2) {
                response = partial;
                partial.clear();
            }
        } else {
            give_time_slice();
        }
    }
    con_write(response + " ");
}

void go_off_hook() {
    if (serial_state().com_port == 0 || pcbfiles_state().local_mode) return;
    con_write("Going Off-Hook ... ");
    int attempts = 0;
    com_raise_dtr();
    const Str255& response = input_state().answer_line;
    do {
        ++attempts;
        if (com_char_ready()) read_modem_response();
        com_lower_dtr();
        delay_ms(200);
        com_raise_dtr();
        delay_ms(200);
        if (com_carrier()) return;
        com_send(heap_text(pcbfiles_state().cfg.off_hook_command) + "\r");
        delay_ms(500);
        do {
            read_modem_response();
        } while (response.starts_with("A"));
    } while (!(response == "OK" || response.starts_with("?") || attempts > 5));
    con_write("\r\n");
}

}  // namespace bc
