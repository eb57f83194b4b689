// The port interface: every operation goes to the driver chosen at start-up.
#include "serial/port.h"

#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/textfile.h"
#include "runtime/util.h"
#include "serial/drivers.h"
#include "serial/serial_state.h"

namespace bc {

namespace {

constexpr std::uint16_t CONFIG_NOT_OPENED = 10000;
constexpr std::int32_t MS_PER_DAY = 86400000;

bool fossil() { return serial_state().use_fossil; }

// NOCD set to anything hides carrier loss.
bool nocd_set() {
    SerialState& s = serial_state();
    std::uint32_t changes = dos_env_changes();
    if (!s.nocd_known || s.nocd_env_changes != changes) {
        s.nocd = !dos_env("NOCD").empty();
        s.nocd_known = true;
        s.nocd_env_changes = changes;
    }
    return s.nocd;
}

}  // namespace

void ring_empty(Ring& r) {
    r.head = r.tail = 0;
    r.count = 0;
}

OutputWait output_wait_start() { return OutputWait{msecs_now()}; }

bool output_wait_over(const OutputWait& w, bool carrier, std::string_view what) {
    std::int32_t elapsed = msecs_now() - w.start_ms;
    if (elapsed < 0) elapsed += MS_PER_DAY;
    if (carrier && elapsed < OUTPUT_WAIT_LIMIT_MS) return false;
    Str255 line = "Output given up while ";
    line += what;
    line += carrier ? ": the line took nothing for 60 seconds" : ": carrier lost";
    debug_output_line(line);
    if (carrier && !serial_state().output_given_up) {
        com_lower_dtr();
        serial_state().output_given_up = true;
    }
    return true;
}

void select_com_driver() {
    SerialState& s = serial_state();
    s.use_fossil = false;
    const Str50& name = lifecycle_state().config_file;
    if (name == "NONE") return;
    TextFile f;
    assign_text(f, name);
    if (tf_reset(f) != 0) cant_open_exit(CONFIG_NOT_OPENED);
    Str255 line;
    if (!tf_eof(f)) tf_read_ln(f, line);
    upcase_text(line);
    // An empty first line names no driver: the built-in one.
    s.use_fossil = !line.empty() && line[0] != 'I' && line[0] != 'H';
    tf_close(f);
}

void com_open() {
    SerialState& s = serial_state();
    if (pcbfiles_state().local_mode) s.com_port = 0;
    // A caller's channel needs its host line, unless NOCD says the line is not watched.
    if (s.com_port >= 1 && !line_configured(s.com_port) && !nocd_set())
        error_exit(line_missing_message(s.com_port));
    if (fossil())
        fossil_open();
    else
        uart_open();
    s.line_opened = true;
}

void com_close() {
    if (fossil())
        fossil_close();
    else
        uart_close();
}

void com_send(std::string_view text) {
    com_set_flow(true);
    if (fossil())
        fossil_send(text);
    else
        uart_send(text);
}

bool com_char_ready() {
    if (serial_state().com_port == 0) return false;
    return fossil() ? fossil_char_ready() : uart_char_ready();
}

std::uint8_t com_read_char() { return fossil() ? fossil_read_char() : uart_read_char(); }

bool com_carrier() {
    // A caller who took nothing for a minute is gone, NOCD or not.
    if (serial_state().output_given_up) return false;
    if (nocd_set()) return true;
    if (serial_state().com_port == 0) return false;
    return fossil() ? fossil_carrier() : uart_carrier();
}

void com_set_flow(bool on) {
    if (fossil())
        fossil_set_flow(on);
    else
        serial_state().pause_char = on ? 0x13 : 0x00;
}

void com_drain() {
    if (fossil())
        fossil_drain();
    else
        uart_drain();
}

void com_lower_dtr() {
    if (fossil())
        fossil_lower_dtr();
    else
        uart_lower_dtr();
}

void com_raise_dtr() {
    if (fossil())
        fossil_raise_dtr();
    else
        uart_raise_dtr();
}

}  // namespace bc
