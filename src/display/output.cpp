#include "display/output.h"

#include "display/ansi.h"
#include "display/display_state.h"
#include "display/macros.h"
#include "display/translate.h"
#include "input/carrier.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"
#include "runtime/textfile.h"
#include "runtime/util.h"
#include "serial/port.h"

namespace bc {

namespace {


void poll_local_key() {
    if (!local_key_pressed()) return;
    std::uint8_t k = local_read_key();
    switch (k) {
    case 0:
        display_state().hooks.sysop_key();
        break;
    case 11:
        abort_output();  // with interrupts off, as it always runs
        break;
    case LOST_CARRIER:
        break;  // the input poll's end-of-call code never stands for a key
    default:
        display_state().type_ahead.push_back(static_cast<char>(k));  // dropped when full
        break;
    }
}

}  // namespace

void display_raw(std::string_view text_in) {
    Str255 text(text_in);
    if (display_state().line_count > LINES_ABORT_GUARD) {
        display_state().line_count = LINES_ABORTED;
        display_line("^K");
    }
    poll_local_key();
    if (text.empty()) return;

    if (!pcbfiles_state().local_mode) com_send(text);
    if (display_state().debug_on) {
        TextFile& log = runtime_state().err.debug_log;
        tf_write(log, text);
        if (log.flush_op) log.flush_op(log);
    }
    if (display_state().printer_echo) printer_write(text);

    // The bell has gone to the caller, the log and the printer; the local
    // screen only rings when the caller alarm is on.
    if (text.byte(0) == 7 && sys_char(SYS_CALLER_ALARM) == ' ') text.erase(0, 1);

    if (!text.empty()) {
        if (text.byte(0) == 13)
            display_state().current_line.clear();
        else
            display_state().current_line += text;
    }
    if (sys_flag_on(SYS_DISPLAY)) con_write(text);
}

void display_char(char ch) { display_raw(std::string_view(&ch, 1)); }

void newline() {
    uart_wait_room();
    check_carrier();
    display_raw("\r");
    display_raw("\n");
    display_state().line_count = static_cast<std::int16_t>(display_state().line_count + 1);
}

void display_translated(std::string_view text) {
    Str255 t(text);
    translate(t);
    display_raw(t);
}

void display_translated_line(std::string_view text) {
    display_translated(text);
    newline();
}

void display(std::string_view text) {
    Str255 t(text);
    translate(t);
    expand_macros(t);
    display_raw(t);
}

void display_line(std::string_view text) {
    display(text);
    newline();
}

void beep() { display_char(7); }

void display_spaces(int n) {
    if (n <= 0) return;
    if (n > 255) n = 255;
    display_raw(std::string(static_cast<std::size_t>(n), ' '));
}

void display_space() { display_spaces(1); }

void erase_line(int extra) {
    if (display_state().printer_echo) printer_write("\n");
    int n = static_cast<int>(display_state().current_line.size());
    if (pcbfiles_state().ansi_on) {
        display_translated("\r\x1b[K");
    } else {
        display_char('\r');
        int count = n + extra;
        display_spaces(count > 255 ? 255 : count);
        display_char('\r');
    }
    default_colour();
}

void printer_write(std::string_view text) {
    std::int16_t printer = pcbfiles_state().cfg.printer_number;
    if (printer == 0) return;
    std::size_t n = text.size() < 128 ? text.size() : 128;
    for (std::size_t i = 0; i < n; ++i) {
        Regs r;
        r.set_ah(0);
        r.set_al(static_cast<std::uint8_t>(text[i]));
        r.dx = static_cast<std::uint16_t>(printer - 1);
        intr(0x17, r);
        if (r.ah() & 0x01) {
            set_sys_text(SYS_PRINTER, " 0");
            display_state().printer_echo = false;
            return;
        }
    }
}

void log_line(std::string_view text_in) {
    Str255 text(text_in);
    expand_macros(text);
    if (sys_flag_on(SYS_PRINTER)) printer_write(text + "\r\n");

    Str255 log_name = heap_text(pcbfiles_state().cfg.caller_log_file);
    if (log_name.empty()) return;
    TextFile f;
    assign_text(f, log_name);
    if (tf_append(f) != 0) return;
    tf_write(f, pad_right(text, 62));
    tf_write(f, "\r\n");
    tf_close(f);
    // A record that did not reach the log ends the door at once, through
    // the run-time error path, unless the fatal path itself is logging.
    if (f.write_failed && !runtime_state().err.in_fatal) {
        note_failure_reason(log_name, "not all of it was written");
        runtime_fault(FAULT_DISK_WRITE);
    }
}

void log_message(std::string_view text_in, bool echo) {
    Str128 text(text_in);
    if (echo) display_line("$WHITE$" + text);
    log_line("      " + text);
}

}  // namespace bc
