// The sysop's key table: what each extended key of the local keyboard does.
#include "console/sysop_keys.h"

#include "console/chat.h"
#include "console/node_status.h"
#include "console/shell.h"
#include "console/status.h"
#include "dispfile/display_file.h"
#include "display/display_state.h"
#include "display/output.h"
#include "display/prompts.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "input/timelimit.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"
#include "runtime/local_screen.h"
#include "runtime/textfile.h"
#include "runtime/util.h"

namespace bc {

namespace {

void automatic_disconnect() {
    log_message("Automatic Disconnect Completed!", false);
    display_file_keep_answer("QUODUMP");
    input_state().forced_logoff = true;
}

void take_time() {
    add_credit_seconds(sys_int(SYS_MINUTES_LEFT) >= 5 ? -300 : -60);
}

void switch_printer_echo() {
    DisplayState& d = display_state();
    d.printer_echo = !d.printer_echo;
    if (d.printer_echo) {
        pcbfiles_state().ansi_on = false;
        set_sys_text(SYS_GRAPHICS, "N");
    }
}

void switch_debug_log() {
    if (display_state().debug_on)
        debug_log_close();
    else
        debug_log_open();
}

void type_macro(std::uint8_t scan) {
    int n = scan - 83;
    display_state().type_ahead = heap_text(pcbfiles_state().cfg.sysop_macros[n - 1]) + "\r";
}

}  // namespace

void sysop_key() { sysop_key_action(local_read_key()); }

void toggle_pcb_flag(Field flag) { set_sys_text(flag, sys_char(flag) == '-' ? " 0" : "-1"); }

void toggle_letter_flag(Field flag, char letter) {
    set_sys_text(flag, sys_char(flag) == letter ? " " : std::string_view(&letter, 1));
}

void lock_out_caller() {
    if (pcbfiles_state().local_mode) return;
    set_usr_byte(USR_SECURITY, 0);
    log_message("Automatic Lock-Out completed!", true);
    input_state().forced_logoff = true;
}

void input_from_file() {
    InputState& in = input_state();
    if (in.input_file_active) {
        in.input_file_active = false;
        tf_close(in.input_file);
        return;
    }
    newline();
    ask("Input from what file:", "(Enter)=none? ");
    if (!in.answer_line.empty() && fio_exists(in.answer_line)) {
        assign_text(in.input_file, in.answer_line);
        in.input_file_active = tf_reset(in.input_file) == 0;
    }
    in.answer_line.clear();
}

// No overlay manager stands behind this door: in the overlay places the
// line shows the heap's whole size and its free bytes, and no traps or
// loads.
void memory_line() {
    con_write_line("[A" + long_to_text(static_cast<std::int32_t>(largest_dos_block())) + "/B" +
                   long_to_text(static_cast<std::int32_t>(HEAP_SIZE)) + "/R" +
                   long_to_text(static_cast<std::int32_t>(heap_mem_avail())) + "/T0/L0]" +
                   long_to_text(static_cast<std::int32_t>(cpu_stack_pointer())) + "/" +
                   long_to_text(static_cast<std::int32_t>(heap_max_avail())));
}

void sysop_key_action(std::uint8_t scan) {
    count_input_error(0);
    switch (scan) {
    case SCAN_KEY_F2: lock_out_caller(); break;
    case SCAN_KEY_F3: toggle_pcb_flag(SYS_PRINTER); break;
    case SCAN_KEY_F4: toggle_pcb_flag(SYS_PAGE_BELL); break;
    case SCAN_KEY_F5: shell_to_dos(); break;
    case SCAN_KEY_F7: toggle_pcb_flag(SYS_CALLER_ALARM); break;
    case SCAN_KEY_F8: automatic_disconnect(); break;
    case SCAN_KEY_F9: toggle_pcb_flag(SYS_DISPLAY); break;
    case SCAN_KEY_F10:
        sysop_chat();
        request_redisplay();
        break;
    case SCAN_KEY_UP: add_credit_seconds(300); break;
    case SCAN_KEY_DOWN: take_time(); break;
    case SCAN_KEY_ALT_I: input_from_file(); break;
    case SCAN_KEY_ALT_P: switch_printer_echo(); break;
    case SCAN_KEY_ALT_F: switch_debug_log(); break;
    case SCAN_KEY_ALT_X: toggle_letter_flag(SYS_SYSOP_NEXT, 'X'); break;
    case SCAN_KEY_ALT_B: memory_line(); break;
    case SCAN_KEY_ALT_N: toggle_letter_flag(SYS_SYSOP_NEXT, 'N'); break;
    case SCAN_KEY_ALT_M:
        show_node_status();
        request_redisplay();
        break;
    default:
        if (scan >= SCAN_KEY_SHIFT_F1 && scan <= SCAN_KEY_SHIFT_F10) type_macro(scan);
        break;
    }
    std::uint16_t page = 0;
    if (scan == SCAN_KEY_PGUP) page = 2;
    else if (scan == SCAN_KEY_PGDN) page = 3;
    else if (scan == SCAN_KEY_HOME) page = 1;
    show_status(page);
}

}  // namespace bc
