// The lines of PCBOARD.DAT (from 1) that a node the door makes of a drop
// file sets and its sysop edits, each with one name: for the reader, the
// door's own node file and pcbsys.
#pragma once

namespace bc {

enum DatLine : int {
    DAT_VERSION = 1,
    DAT_SYSOP_NAME = 2,
    DAT_USERS_FILE = 29,
    DAT_CALLER_LOG = 30,
    DAT_NODE_STATUS_FILE = 41,
    DAT_LOGOFF_SCREEN = 47,
    DAT_COM_PORT = 52,
    DAT_KEYBOARD_TIMEOUT = 89,
    DAT_MULTI_NODE = 90,
    DAT_NODE_NUMBER = 91,
    DAT_NODE_POLL_SECONDS = 93,
    DAT_BOARD_NAME = 94,
    DAT_ARCHIVE_EXT = 96,
    DAT_SYSOP_MACRO_FIRST = 97,  // ten lines: the sysop's macros 1 to 10
    DAT_SYSOP_MACRO_LAST = 106,
    DAT_COLOUR_NUMBER = 110,
    DAT_COLOUR_ATTRIBUTE = 111,
    DAT_EVENT_ACTIVE = 112,
    DAT_EVENT_TIME = 113,
    DAT_EVENT_MARGIN = 114,
    DAT_EVENT_SLIDE = 116,
    DAT_LAST = 183,  // the last line of a 14.5 file
};

struct DatLineName {
    const char* name;
    int line;
};

// pcbsys's names for the lines, in the file's order.
inline constexpr DatLineName DAT_LINE_NAMES[] = {
    {"sysop_name", DAT_SYSOP_NAME},
    {"users_file", DAT_USERS_FILE},
    {"caller_log", DAT_CALLER_LOG},
    {"node_status_file", DAT_NODE_STATUS_FILE},
    {"logoff_screen", DAT_LOGOFF_SCREEN},
    {"com_port", DAT_COM_PORT},
    {"keyboard_timeout", DAT_KEYBOARD_TIMEOUT},
    {"multi_node", DAT_MULTI_NODE},
    {"node_number", DAT_NODE_NUMBER},
    {"node_poll_seconds", DAT_NODE_POLL_SECONDS},
    {"board_name", DAT_BOARD_NAME},
    {"sysop_macro_1", DAT_SYSOP_MACRO_FIRST},
    {"sysop_macro_2", DAT_SYSOP_MACRO_FIRST + 1},
    {"sysop_macro_3", DAT_SYSOP_MACRO_FIRST + 2},
    {"sysop_macro_4", DAT_SYSOP_MACRO_FIRST + 3},
    {"sysop_macro_5", DAT_SYSOP_MACRO_FIRST + 4},
    {"sysop_macro_6", DAT_SYSOP_MACRO_FIRST + 5},
    {"sysop_macro_7", DAT_SYSOP_MACRO_FIRST + 6},
    {"sysop_macro_8", DAT_SYSOP_MACRO_FIRST + 7},
    {"sysop_macro_9", DAT_SYSOP_MACRO_FIRST + 8},
    {"sysop_macro_10", DAT_SYSOP_MACRO_LAST},
    {"event_active", DAT_EVENT_ACTIVE},
    {"event_time", DAT_EVENT_TIME},
    {"event_margin", DAT_EVENT_MARGIN},
    {"event_slide", DAT_EVENT_SLIDE},
};

}  // namespace bc
