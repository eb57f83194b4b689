// The PCBoard interface files' part of DoorState.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/text.h"
#include "runtime/textfile.h"
#include "runtime/util.h"

namespace bc {

// Values taken from PCBOARD.DAT.
struct SystemConfig {
    HeapText sysop_name = nullptr;
    bool local_graphics = false;
    HeapText users_file = nullptr;
    HeapText caller_log_file = nullptr;
    HeapText file_security_list = nullptr;
    HeapText node_status_file = nullptr;
    HeapText logoff_screen = nullptr;
    std::int16_t com_port_config = 0;
    HeapText off_hook_command = nullptr;
    bool ignore_cts = false;
    bool off_hook_when_done = false;
    bool allow_all_chars = false;
    bool exit_after_caller = false;
    bool enforce_expiry = false;
    bool esc_as_char = false;
    std::int16_t keyboard_timeout = 0;
    bool multi_node = false;
    HeapText node_text = nullptr;
    std::int16_t node_poll_seconds = 0;
    HeapText board_name = nullptr;
    Text<4> archive_ext = ".ZIP";
    HeapText sysop_macros[10] = {};
    bool event_active = false;
    Text<7> event_time;
    std::int16_t event_margin = 0;
    bool event_slide = false;
    std::int16_t printer_number = 0;
    std::uint16_t highest_conference = 0;
};

struct PcbState {
    // PCBOARD.SYS image and the caller's user record.
    std::uint8_t sys_image[144] = {0};
    std::uint16_t sys_length = 144;
    // What a host's PCBOARD.SYS holds past the 144 bytes, written back as read.
    std::vector<std::uint8_t> sys_tail;
    std::uint8_t user_record[400] = {0};

    // Derived caller fields.
    bool local_mode = true;
    bool ansi_on = false;
    // The connect speed as a person reads it (the status row, the logs):
    // the field, or the speed in whole where five characters cut it.
    Text<8> connect_speed_text;
    // The connect speed a host told in whole (a drop file), empty when none.
    Text<8> host_speed;
    Text<30> user_name;
    Text<20> first_name;
    Text<4> language;
    std::int16_t security_level = 0;
    std::uint16_t current_conference = 0;
    // Per conference: bit 7 registered, bit 0 marked for the status line.
    // No source loads it yet; a missing entry reads as neither.
    std::vector<std::uint8_t> conference_flags;

    SystemConfig cfg;

    // Work-file names.
    Str50 scratch_name;
    Str50 mail_name;
    Str50 result_file;
    Str50 debug_log_name;

    // Record file reader.
    TextFile record_file;
    DosBlock record_buffer;  // the reader's own buffer; null while no file is open
    Str50 record_name;
    std::uint16_t record_line = 0;
    char comment_char = '#';
};

// This part of the run's DoorState (defined beside DoorState).
namespace door_state_parts {
extern PcbState& pcbfiles;
}
inline PcbState& pcbfiles_state() { return door_state_parts::pcbfiles; }

}  // namespace bc
