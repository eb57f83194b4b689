#include "lifecycle/startup.h"

#include <cstring>

#include "console/status.h"
#include "display/display_state.h"
#include "display/output.h"
#include "input/carrier.h"
#include "input/input_state.h"
#include "input/timelimit.h"
#include "lifecycle/dropnode.h"
#include "lifecycle/hooks.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/door_files.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "pcbfiles/pcboard_dat.h"
#include "pcbfiles/pcboard_sys.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"
#include "runtime/textfile.h"
#include "runtime/util.h"
#include "serial/port.h"
#include "serial/serial_state.h"

namespace bc {

namespace {

const std::vector<std::string>& args() {
    return lifecycle_state().drop_start ? lifecycle_state().drop_args : dos_args();
}

// The current directory of the current drive, as D:\PATH.
Str50 current_directory() {
    Regs r;
    r.set_ah(0x19);
    msdos(r);
    char drive = static_cast<char>('A' + r.al());
    char path[65] = {0};
    Regs g;
    g.set_ah(0x47);
    g.set_dl(0);
    FarPtr f = far_ptr(path);
    g.ds = f.seg;
    g.si = f.off;
    msdos(g);
    if (g.carry()) path[0] = 0;
    Str50 dir;
    dir.push_back(drive);
    dir += ":\\";
    dir += std::string_view(path, strnlen(path, 64));
    return dir;
}

}  // namespace

void read_debug_switch() {
    runtime_state().fio.debug_output = nullptr;
    lifecycle_state().debug_requested = dos_env("QUODEBUG") == "ON";
}

void init_door_state() {
    lifecycle_state().version_text = "3.44 of 11-22-92";
    std::memset(pcbfiles_state().sys_image, ' ', sizeof pcbfiles_state().sys_image);
    std::memset(pcbfiles_state().user_record, 0, sizeof pcbfiles_state().user_record);
    display_state().line_count = 0;
    lifecycle_state().logoff_marker = LOGOFF_PENDING;
    set_sys_text(SYS_DISPLAY, "-1");
    set_sys_text(SYS_CONNECT_SPEED, "Local");
    set_sys_text(SYS_PORT_SPEED, "19200");
    for (ActivityRecord& a : input_state().activities) a = ActivityRecord{};
    input_state().activity = '0';
    input_state().current_activity = input_state().activities[0];
    input_state().last_time_update = seconds_now();

    if (drop_start_requested(dos_args())) {
        drop_start(dos_args(), lifecycle_state().drop_args);
        lifecycle_state().drop_start = true;
    }
    const auto& a = args();
    lifecycle_state().config_file = a.size() > 0 ? a[0] : std::string();
    lifecycle_state().system_dir = a.size() > 1 ? a[1] : std::string();
    if (lifecycle_state().system_dir.size() == 3) lifecycle_state().system_dir.truncate(2);
    if (a.size() > 2) {
        const std::string& m = a[2];
        lifecycle_state().mode_letter = m.empty() ? '\0' : m[0];
        lifecycle_state().no_pause = m.size() == 2 && m[1] == 'G';
    }
    freestr(pcbfiles_state().cfg.caller_log_file);
    lifecycle_state().door_bat_path = path_join(lifecycle_state().system_dir, "$DOOR.BAT");
    lifecycle_state().pcboard_sys_path = path_join(lifecycle_state().system_dir, "PCBOARD.SYS");
    lifecycle_state().comspec = dos_env("COMSPEC");
}

void program_startup() {
    register_framework_hooks();
    local_screen_init();
    read_debug_switch();
    fio_init_retry_count();
    init_door_state();
    // Core reset: no debug copy, empty serial queues.
    display_state().debug_on = false;
    serial_state().rx_ring = Ring{};
    serial_state().tx_ring = Ring{};
}

void install_handlers() {
    Regs r;
    r.ax = 0x3301;  // Ctrl-Break checking off
    r.set_dl(0);
    msdos(r);
    set_vector(0x23, break_handler);
    install_fault_handlers();
    // SIGHUP and SIGTERM from the BBS end the call through close_door.
    host_catch_end_signals();
}

void record_home_dir() { lifecycle_state().home_dir = current_directory(); }

void local_sysop_login() {
    lifecycle_state().mode_letter = 'K';
    lifecycle_state().home_dir = current_directory();
    pcbfiles_state().connect_speed_text = "Local";
    pcbfiles_state().user_name = "SYSOP";
    pcbfiles_state().first_name = "SYSOP";
    set_sys_text(SYS_LOGON_TIME, time_text());
    set_sys_text(SYS_CALLER_ALARM, "-1");
    set_sys_word(SYS_USER_NUMBER, 1);
    set_sys_int(SYS_LOGON_MINUTE, minutes_now());
    set_sys_int(SYS_TIME_ALLOWED, 120);
    set_sys_int(SYS_CONF_ADD_MINUTES, 0);
    set_sys_int(SYS_CREDIT_MINUTES, 0);
    set_sys_int(SYS_PRIOR_MINUTES, 0);
    sys_image()[SYS_CONFERENCE.offset] = 0;
    set_sys_text(SYS_GRAPHICS, "N");
    set_sys_text(SYS_FULL_NAME, pcbfiles_state().user_name);
    pcbfiles_state().ansi_on = false;
    load_pcboard_dat();
    load_user_record();
    if (pcbfiles_state().cfg.local_graphics) {
        pcbfiles_state().ansi_on = true;
        set_sys_text(SYS_GRAPHICS, "Y");
    }
    Str255 line = "@SYSDATE@ (@SYSTIME@) ";
    if (pcbfiles_state().cfg.multi_node) line += "($NODE$)";
    line += " SYSOP (Local) $2$";
    // The door's and the program's names are names, not macros.
    display_state().p2 = lifecycle_state().door_name + " " + dos_program_path();
    log_line(line);
}

namespace {

// The local screen served to the sysop's seats, named after the board
// (its node status file, else the node folder) and the node; the page log
// goes beside the caller log.
void serve_sysop_console() {
    const SystemConfig& c = pcbfiles_state().cfg;
    Str255 board = heap_text(c.node_status_file);
    if (board.empty()) board = lifecycle_state().system_dir;
    std::int16_t node = c.multi_node ? int_value(heap_text(c.node_text)) : 1;
    host_serve_console(board.str(), node < 1 ? 1 : node, trimmed_right(heap_text(c.board_name)),
                       heap_text(c.caller_log_file).view());
}

// A second door on a node whose door still runs would write over the
// other's files. The sysop is told; nothing is stopped or locked.
void warn_if_node_busy() {
    int pid = host_claim_node(lifecycle_state().pcboard_sys_path.str());
    if (pid == 0) return;
    std::string who = pid > 0 ? " (process " + std::to_string(pid) + ")" : "";
    lifecycle_state().busy_warning = "Warning: a door is still running on this node" + who + "; both may write its files.";
    error_log_warning(lifecycle_state().busy_warning);
}

}  // namespace

void open_door() {
    const auto& a = args();
    lifecycle_state().door_name = name_of(a.empty() ? std::string_view() : std::string_view(a[0]));
    install_handlers();
    if (a.size() < 2) {
        host_also_to_stderr();
        con_write_line("");
        con_write_line("Usage:   " + lifecycle_state().door_name + " CONFIG_FILE SYSTEM_DIR [LOCAL]");
        con_write_line("Example: quolib quolib.cnf c:\\pcb2 LOCAL");
        con_write_line("More:    bellcote --help, and the README");
        error_exit(" Invalid command parameters");
    }
    lifecycle_state().local_login = a.back() == "LOCAL";
    if (lifecycle_state().local_login) host_need_sysop_terminal();
    warn_if_node_busy();
    std::string warning = host_start_warning();
    if (!warning.empty()) error_log_warning(warning);
    // A door killed while it replaced one of the node's files left the new
    // file beside it.
    for (const char* file : {"PCBOARD.SYS", "PCBOARD.DAT"})
        dos_remove_leftovers(path_join(lifecycle_state().system_dir, file).view());
    if (lifecycle_state().local_login) {
        local_sysop_login();
    } else {
        load_pcboard_sys();
        if (pcbfiles_state().local_mode) host_need_sysop_terminal();
        load_pcboard_dat();
        record_home_dir();
        select_com_driver();
        load_user_record();
        if (lifecycle_state().drop_start) drop_call_begins();
    }
    serve_sysop_console();
    set_text_attr(0x0F);
    com_open();
    check_carrier();
    open_status_line();
    lifecycle_state().start_dir = lifecycle_state().home_dir;
    set_door_file_names();
    display_state().debug_on = lifecycle_state().debug_requested;
    if (display_state().debug_on) debug_log_open();
    input_state().answer_line.clear();
    input_state().answer.clear();
    if (display_state().debug_on) {
        tf_write_line(runtime_state().err.debug_log, date_text() + " " + time_text() + " (" + pcbfiles_state().connect_speed_text +
                                              ") " + pcbfiles_state().user_name);
    }
    check_event(true);
}

}  // namespace bc
