// PCBOARD.DAT, the system configuration: one value per line, read in the
// file's fixed order; lines the door does not use are still read by kind,
// so a number out of range ends the door wherever it stands.
#include "pcbfiles/pcboard_dat.h"

#include "display/display_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/dat_lines.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "pcbfiles/record_reader.h"
#include "pcbfiles/written_files.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/util.h"
#include "serial/serial_state.h"

namespace bc {

namespace {

enum class Kind { Skip, Flag, Int, Long, Text };

// The kind of a line the door reads but does not use; Skip for the rest.
Kind unused_kind(int line) {
    switch (line) {
    case 4: case 54: case 58: case 60: case 65: case 68: case 69: case 72:
    case 74: case 75: case 76: case 77: case 84: case 86: case 87: case 115: case 118:
    case 183:
        return Kind::Flag;
    case 6: case 7: case 8: case 92: case 108: case 109: case 120: case 149: case 150:
    case 172: case 173: case 174: case 177: case 182:
        return Kind::Int;
    case 53:
        return Kind::Long;
    case 25: case 26: case 27: case 28: case 31: case 32: case 34: case 35: case 36:
    case 37: case 38: case 39: case 40: case 42: case 46: case 49: case 55: case 66:
    case 67: case 107: case 180:
        return Kind::Text;
    default:
        return Kind::Skip;
    }
}

void read_unused(int line) {
    switch (unused_kind(line)) {
    case Kind::Flag: (void)read_flag_line(); break;
    case Kind::Int: (void)read_int_line(); break;
    case Kind::Long: (void)read_long_line(); break;
    case Kind::Text: (void)read_line_text(255); break;
    case Kind::Skip: skip_line(); break;
    }
}

// USERNET.DAT becomes USERNET.XXX: the door works on its own copy.
void mark_node_status_name(HeapText& p) {
    Str255 t = heap_text(p);
    std::size_t dot = t.find(".DAT");
    if (dot == Str255::npos) return;
    for (std::size_t i = dot + 1; i <= dot + 3; ++i) t.at(i) = 'X';
    savestr(p, t);
}

// Line 52 names the port: NONE gives 0, COMn gives n.
std::int16_t port_from_line(const Str255& t) {
    if (t.size() < 4) return 0;  // PCBoard always writes a name; a short line is no port
    char c = t[3];
    if (c == 'E') return 0;
    return static_cast<std::int16_t>(static_cast<unsigned char>(c) - '0');
}

void build_default_colour(const Text<10>& number, Text<4> attribute) {
    if (attribute == "1") attribute = "0;1";
    Text<12> code(attribute + ";" + number);
    display_state().colour_table[0] = code;
    con_write("\x1b[" + code + "m");
}

}  // namespace

void load_pcboard_dat() {
    SystemConfig& c = pcbfiles_state().cfg;
    open_record_file(path_join(lifecycle_state().system_dir, "PCBOARD.DAT"));
    if (!lifecycle_state().open_ok) cant_open_exit(108);

    Str255 version = read_setting_text(256);
    if (version[20] != '1' || version[21] != '4')
        con_write("Warning: not tested with this version of PCBoard!\r\n");
    int last = version[23] >= '5' ? DAT_LAST : 150;

    Text<10> colour_number;
    // The caller log is held back until it is known to be a file of its
    // own: a fault before that writes no log line into another file.
    HeapText caller_log = nullptr;
    for (int line = 2; line <= last; ++line) {
        switch (line) {
        case DAT_SYSOP_NAME: read_text_copy(c.sysop_name); break;
        case 5: c.local_graphics = read_flag_line(); break;
        case DAT_USERS_FILE: read_text_copy(c.users_file); break;
        case DAT_CALLER_LOG: read_text_copy(caller_log); break;
        case 33: read_text_copy(c.file_security_list); break;
        case DAT_NODE_STATUS_FILE:
            read_text_copy(c.node_status_file);
            mark_node_status_name(c.node_status_file);
            break;
        case DAT_LOGOFF_SCREEN: read_text_copy(c.logoff_screen); break;
        case DAT_COM_PORT: c.com_port_config = port_from_line(read_setting_text(255)); break;
        case 56: read_text_copy(c.off_hook_command); break;
        case 57: c.ignore_cts = read_flag_line(); break;
        case 61: c.off_hook_when_done = read_flag_line(); break;
        case 71: c.allow_all_chars = read_flag_line(); break;
        case 78: c.exit_after_caller = read_flag_line(); break;
        case 81: c.enforce_expiry = read_flag_line(); break;
        case 82: c.esc_as_char = read_flag_line(); break;
        case DAT_KEYBOARD_TIMEOUT: c.keyboard_timeout = read_int_line(); break;
        case DAT_MULTI_NODE: c.multi_node = read_flag_line(); break;
        case DAT_NODE_NUMBER: read_text_copy(c.node_text); break;
        case DAT_NODE_POLL_SECONDS: c.node_poll_seconds = read_int_line(); break;
        case DAT_BOARD_NAME: read_text_copy(c.board_name); break;
        case DAT_ARCHIVE_EXT: c.archive_ext = read_line_text(5); break;
        case 97: case 98: case 99: case 100: case 101:
        case 102: case 103: case 104: case 105: case 106:
            read_text_copy(c.sysop_macros[line - DAT_SYSOP_MACRO_FIRST]);
            break;
        case 108:
            (void)read_int_line();
            c.highest_conference = 0;
            break;
        case DAT_COLOUR_NUMBER: colour_number = read_line_text(11); break;
        case DAT_COLOUR_ATTRIBUTE: build_default_colour(colour_number, Text<4>(read_line_text(5))); break;
        case DAT_EVENT_ACTIVE: c.event_active = read_flag_line(); break;
        case DAT_EVENT_TIME: c.event_time = read_setting_text(8); break;
        case DAT_EVENT_MARGIN: c.event_margin = read_int_line(); break;
        case DAT_EVENT_SLIDE: c.event_slide = read_flag_line(); break;
        case 119: c.printer_number = read_int_line(); break;
        default: read_unused(line); break;
        }
    }
    close_record_file();

    if (c.multi_node) savestr(caller_log, heap_text(caller_log) + heap_text(c.node_text));
    check_written_files(heap_text(caller_log));
    freestr(c.caller_log_file);
    c.caller_log_file = caller_log;
    serial_state().com_port = c.com_port_config;
    serial_state().seven_bit = sys_char(SYS_GRAPHICS) == '7';
}

}  // namespace bc
