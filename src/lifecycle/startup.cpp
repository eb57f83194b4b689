#include "lifecycle/startup.h"

#include <cstring>

#include "console/status.h"
#include "input/carrier.h"
#include "input/timelimit.h"
#include "lifecycle/door_state.h"
#include "pcbfiles/door_files.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcboard_dat.h"
#include "pcbfiles/pcboard_sys.h"
#include "platform/platform.h"
#include "display/output.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/local_screen.h"
#include "runtime/textfile.h"
#include "runtime/util.h"
#include "serial/port.h"

namespace bc {

namespace {

const std::vector<std::string>& args() { return dos_args(); }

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
    DoorState& s = ds();
    s.rt.fio.debug_output = nullptr;
    s.life.debug_requested = dos_env("QUODEBUG") == "ON";
}

void init_door_state() {
    DoorState& s = ds();
    s.life.version_text = "3.44 of 11-22-92";
    std::memset(s.pcb.sys_image, ' ', sizeof s.pcb.sys_image);
    std::memset(s.pcb.user_record, 0, sizeof s.pcb.user_record);
    s.dsp.line_count = 0;
    s.life.logoff_marker = -99;
    set_sys_text(SYS_DISPLAY, "-1");
    set_sys_text(SYS_CONNECT_SPEED, "Local");
    set_sys_text(SYS_PORT_SPEED, "19200");
    for (ActivityRecord& a : s.in.activities) a = ActivityRecord{};
    s.in.activity = '0';
    s.in.current_activity = s.in.activities[0];
    s.in.last_time_update = seconds_now();

    const auto& a = args();
    s.life.config_file = a.size() > 0 ? a[0] : std::string();
    s.life.system_dir = a.size() > 1 ? a[1] : std::string();
    if (s.life.system_dir.size() == 3) s.life.system_dir.truncate(2);
    if (a.size() > 2) {
        const std::string& m = a[2];
        s.life.mode_letter = m.empty() ? '\0' : m[0];
        s.life.no_pause = m.size() == 2 && m[1] == 'G';
    }
    freestr(s.pcb.cfg.caller_log_file);
    s.life.door_bat_path = path_join(s.life.system_dir, "$DOOR.BAT");
    s.life.pcboard_sys_path = path_join(s.life.system_dir, "PCBOARD.SYS");
    s.life.comspec = dos_env("COMSPEC");
}

void program_startup() {
    local_screen_init();
    read_debug_switch();
    fio_init_retry_count();
    init_door_state();
    // Core reset: no debug copy, empty serial queues.
    DoorState& s = ds();
    s.dsp.debug_on = false;
    s.ser.rx_ring = Ring{};
    s.ser.tx_ring = Ring{};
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

void record_home_dir() { ds().life.home_dir = current_directory(); }

void local_sysop_login() {
    DoorState& s = ds();
    s.life.mode_letter = 'K';
    s.life.home_dir = current_directory();
    s.pcb.connect_speed_text = "Local";
    s.pcb.user_name = "SYSOP";
    s.pcb.first_name = "SYSOP";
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
    set_sys_text(SYS_FULL_NAME, s.pcb.user_name);
    s.pcb.ansi_on = false;
    load_pcboard_dat();
    load_user_record();
    if (s.pcb.cfg.local_graphics) {
        s.pcb.ansi_on = true;
        set_sys_text(SYS_GRAPHICS, "Y");
    }
    Str255 line = "@SYSDATE@ (@SYSTIME@) ";
    if (s.pcb.cfg.multi_node) line += "($NODE$)";
    line += " SYSOP (Local) ";
    line += s.life.door_name;
    line += " ";
    line += dos_program_path();
    log_line(line);
}

void open_door() {
    DoorState& s = ds();
    const auto& a = args();
    s.life.door_name = name_of(a.empty() ? std::string_view() : std::string_view(a[0]));
    install_handlers();
    if (a.size() < 2) {
        con_write_line("");
        con_write_line("Usage:   " + s.life.door_name + " CONFIG_FILE SYSTEM_DIR [LOCAL]");
        con_write_line("Example: quolib quolib.cnf c:\\pcb2 LOCAL");
        error_exit(" Invalid command parameters");
    }
    s.life.local_login = a.back() == "LOCAL";
    if (s.life.local_login) {
        local_sysop_login();
    } else {
        load_pcboard_sys();
        load_pcboard_dat();
        record_home_dir();
        select_com_driver();
        load_user_record();
    }
    set_text_attr(0x0F);
    com_open();
    check_carrier();
    open_status_line();
    s.life.start_dir = s.life.home_dir;
    set_door_file_names();
    s.dsp.debug_on = s.life.debug_requested;
    if (s.dsp.debug_on) debug_log_open();
    s.in.answer_line.clear();
    s.in.answer.clear();
    if (s.dsp.debug_on) {
        tf_write_line(s.rt.err.debug_log, date_text() + " " + time_text() + " (" + s.pcb.connect_speed_text +
                                              ") " + s.pcb.user_name);
    }
    check_event(true);
}

}  // namespace bc
