#include "lifecycle/dropnode.h"

#include <cctype>
#include <cstring>

#include "console/node_status.h"
#include "dispfile/display_file.h"
#include "display/display_state.h"
#include "display/macros.h"
#include "display/output.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/dat_lines.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"
#include "runtime/textfile.h"
#include "runtime/util.h"

namespace bc {

namespace {

constexpr Field USR_NAME{0, 25};
constexpr std::uint16_t USER_RECORD_SIZE = 400;
constexpr int DROP_MAX_LINES = 60;  // DOOR.SYS has 52; the rest is not read

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string folder_of(const std::string& path) {
    std::size_t cut = path.find_last_of("\\:");
    if (cut == std::string::npos) return ".";
    if (path[cut] == ':') return path.substr(0, cut + 1) + "\\";
    return cut == 2 && path[1] == ':' ? path.substr(0, 3) : path.substr(0, cut);
}

// A speed field of five characters: 115200 is written "11520".
std::string speed_text(long baud) {
    std::string t = std::to_string(baud);
    return t.substr(0, 5);
}

std::string first_word(const std::string& s) {
    std::size_t end = s.find(' ');
    return end == std::string::npos ? s : s.substr(0, end);
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    TextFile f;
    assign_text(f, path);
    if (tf_reset(f) != 0) return lines;
    while (!tf_eof(f) && lines.size() < DROP_MAX_LINES) {
        Str255 line;
        tf_read_ln(f, line);
        lines.emplace_back(line.view());
    }
    tf_close(f);
    return lines;
}

// Writes a whole file in one step: a kill leaves the old one or the new.
bool write_whole(const std::string& name, const void* data, std::uint16_t size) {
    std::int16_t h = fio_create_replacement(name);
    if (h == -1) return false;
    fio_write(h, data, size);
    bool ok = !runtime_state().fio.fio_short_write && fio_commit(h);
    fio_close(h);
    return ok;
}

// The text holds paths and the drop file's own words: data, not macros.
[[noreturn]] void refuse(const std::string& text) {
    display_state().p2 = text;
    error_exit("$2$");
}

// A file named as the sysop knows it: the host path they gave, not the
// drive letter the door made for it.
std::string shown(std::string_view dos_name) { return dos_shown_path(dos_name); }

// PCBOARD.DAT for the node: the lines the door reads, in a 14.5 layout;
// every other line blank or 0. Written once: the sysop may edit it then.
void write_pcboard_dat(const DropNode& n, const DropCaller& c) {
    Str255 name = path_join(n.node_dir, "PCBOARD.DAT");
    if (fio_exists(name)) return;
    std::vector<std::string> line(DAT_LAST + 1, "0");
    for (int k : {25, 26, 27, 28, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 42, 46, 47, 49, 55, 56, 66, 67, 107})
        line[k] = "";
    for (int k = DAT_SYSOP_MACRO_FIRST; k <= DAT_SYSOP_MACRO_LAST; ++k) line[k] = "";
    line[DAT_VERSION] = "*** PCBoard Version 14.5 data file ***";
    line[DAT_SYSOP_NAME] = c.sysop_name;
    line[DAT_USERS_FILE] = path_join(n.data_dir, "USERS").view();
    line[DAT_CALLER_LOG] = path_join(n.data_dir, "CALLER").view();
    line[DAT_NODE_STATUS_FILE] = path_join(n.data_dir, "NODESTAT").view();
    line[DAT_COM_PORT] = "COM1";
    line[DAT_KEYBOARD_TIMEOUT] = "0";
    line[DAT_MULTI_NODE] = "-1";  // one node of a board: logs and file names carry the node
    line[DAT_NODE_NUMBER] = std::to_string(c.node);
    line[DAT_NODE_POLL_SECONDS] = "10";
    line[DAT_BOARD_NAME] = c.bbs_name;
    line[DAT_ARCHIVE_EXT] = ".ZIP";
    line[DAT_COLOUR_NUMBER] = "7";
    line[DAT_COLOUR_ATTRIBUTE] = "0";
    line[DAT_EVENT_TIME] = "00:00";
    std::string text;
    for (int k = 1; k <= DAT_LAST; ++k) text += line[k] + "\r\n";
    if (!write_whole(std::string(name.view()), text.data(), static_cast<std::uint16_t>(text.size())))
        refuse("Can't write " + shown(name.view()));
}

constexpr int USERS_TURN_TRIES = 200;
constexpr std::int32_t USERS_TURN_WAIT_MS = 25;

bool take_users_turn(std::int16_t h) {
    for (int i = 0; i < USERS_TURN_TRIES; ++i) {
        if (fio_lock(h, USERS_TURN_OFFSET, 1)) return true;
        delay_ms(USERS_TURN_WAIT_MS);
    }
    return false;
}

// One record at the end of a file (made when missing).
bool append_record(const Str255& name, const std::uint8_t (&record)[USER_RECORD_SIZE]) {
    std::int16_t h = fio_exists(name) ? fio_open(name, DosAccess::read_write) : fio_create(name);
    if (h == -1) return false;
    if (!fio_lseek(h, 0, SEEK_FROM_END)) {
        fio_close(h);
        return false;
    }
    fio_write(h, record, USER_RECORD_SIZE);
    bool ok = !runtime_state().fio.fio_short_write && fio_commit(h);
    fio_close(h);
    return ok;
}

// The caller's record in the users file: found by the host's user number
// (by name when the host gives none), made on the first call. The file
// only ever grows by whole records.
std::uint16_t write_user(const DropNode& n, const DropCaller& c) {
    std::string users(n.users_file.view());
    // Made only where there is none: another door may just have made it.
    if (!fio_exists(users)) {
        std::int16_t h = fio_create_new(users);
        if (h != -1) fio_close(h);
    }
    std::int16_t h = fio_open(users, DosAccess::read_write);
    if (h == -1) refuse("Can't open " + shown(users));
    bool turn = take_users_turn(h);
    // Every record is found by a seek: one that fails would read or write
    // some other record, so the start ends there.
    auto seek_or_refuse = [&](std::uint16_t k) {
        if (fio_rseek(h, k, USER_RECORD_SIZE, SEEK_FROM_START)) return;
        note_failure_reason(users, "");
        fio_close(h);
        refuse("Can't write " + shown(users));
    };
    if (!fio_lseek(h, 0, SEEK_FROM_END)) {
        note_failure_reason(users, "");
        fio_close(h);
        refuse("Can't write " + shown(users));
    }
    std::uint16_t count = static_cast<std::uint16_t>(fio_tell() / USER_RECORD_SIZE);
    std::uint8_t record[USER_RECORD_SIZE];
    std::uint16_t number = static_cast<std::uint16_t>(c.user_number);
    // Names compare as the record holds them: cut to the field, without
    // what ends it in blanks (a cut can end in one).
    auto trimmed_name = [](std::string t) {
        if (t.size() > USR_NAME.width) t.resize(USR_NAME.width);
        while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.pop_back();
        return t;
    };
    const std::string name = trimmed_name(upper(c.real_name));
    auto name_of = [&](const std::uint8_t* r) {
        return trimmed_name(std::string(reinterpret_cast<const char*>(r), USR_NAME.width));
    };
    if (number == 0) {
        // No number from the host: the record of the same name, else a new one.
        number = static_cast<std::uint16_t>(count + 1);
        for (std::uint16_t k = 1; k <= count; ++k) {
            seek_or_refuse(static_cast<std::uint16_t>(k - 1));
            if (fio_read(h, record, USER_RECORD_SIZE) == USER_RECORD_SIZE && name_of(record) == name) {
                number = k;
                break;
            }
        }
    }
    // Records up to the caller's that no caller has yet are blank.
    std::uint8_t blank[USER_RECORD_SIZE];
    std::memset(blank, 0, sizeof blank);
    put_text(blank, USR_NAME, "");
    for (std::uint16_t k = count; k + 1 < number; ++k) {
        seek_or_refuse(k);
        fio_write(h, blank, USER_RECORD_SIZE);
    }
    bool known = false;
    if (number <= count) {
        seek_or_refuse(static_cast<std::uint16_t>(number - 1));
        bool read = fio_read(h, record, USER_RECORD_SIZE) == USER_RECORD_SIZE;
        known = read && name_of(record) == name;
        // The host's number is the key, but another caller's record is not
        // lost: it goes to USERS.OLD first, and the sysop is told.
        if (read && !known && !name_of(record).empty()) {
            Str255 old = path_join(n.data_dir, "USERS.OLD");
            if (!append_record(old, record)) {
                fio_close(h);
                refuse("Can't write " + shown(old.view()));
            }
            error_log_warning("User " + std::to_string(number) + " of " + shown(users) + " was " + name_of(record) +
                              ", now " + name + ": the old record is kept in " + shown(old.view()));
        }
    }
    drop_user_record(c, known, record);
    seek_or_refuse(static_cast<std::uint16_t>(number - 1));
    fio_write(h, record, USER_RECORD_SIZE);
    bool short_write = runtime_state().fio.fio_short_write;
    if (short_write) note_failure_reason(users, "");
    if (turn) fio_unlock(h, USERS_TURN_OFFSET, 1);
    fio_close(h);
    if (short_write) refuse("Can't write " + shown(users));
    return number;
}

constexpr std::size_t LOG_RECORD_WIDTH = 62;  // a caller-log record without its CR LF
constexpr char NODE_RUNNING_A_DOOR = 'D';

// The start of a caller-log line as the door's own lines have it: date,
// time and, on a board of several nodes, the node.
Str255 log_line_start() {
    Str255 head = "@SYSDATE@ (@SYSTIME@) ";
    if (pcbfiles_state().cfg.multi_node) head += "($NODE$)";
    return head;
}

// The log-on line: who, at what speed, from where; the place goes on a
// record of its own when one record does not hold it all. The caller's
// texts are parameters, never read as macros.
void log_logon() {
    PcbState& p = pcbfiles_state();
    Str128 place(usr_text(USR_CITY));
    trim_right(place);
    display_state().p2 = p.user_name;
    display_state().p3 = p.connect_speed_text;
    display_state().p4 = place;
    Str255 line = log_line_start() + " $2$ ($3$)";
    Str255 shown = log_line_start();
    expand_macros(shown);
    std::size_t length = shown.size() + 1 + p.user_name.size() + 2 + p.connect_speed_text.size() + 1;
    if (place.empty() || length + 1 + place.size() <= LOG_RECORD_WIDTH) {
        if (!place.empty()) line += " $4$";
        log_line(line);
        return;
    }
    log_line(line);
    log_line("      $4$");
}

}  // namespace

void drop_call_begins() {
    log_logon();
    set_node_status(NODE_RUNNING_A_DOOR);
    on_fatal_exit(clear_node_status);
}

void drop_call_ends() {
    // A forced logoff has logged its own line.
    if (!input_state().forced_logoff) {
        log_line(log_line_start() + " $NAME$ Back to the BBS");
        log_line(Str255(std::string(LOG_RECORD_WIDTH, '*')));
    }
    clear_node_status();
}

bool drop_start_requested(const std::vector<std::string>& args) { return !args.empty() && args[0] == "--dropfile"; }

DropNode drop_node_paths(const std::string& data_dir, int node) {
    DropNode n;
    n.data_dir = data_dir;
    n.node_dir = path_join(data_dir, "NODE" + std::to_string(node));
    n.users_file = path_join(data_dir, "USERS");
    return n;
}

void drop_sys_image(const DropCaller& c, std::uint8_t (&image)[144]) {
    std::memset(image, ' ', sizeof image);
    put_text(image, SYS_DISPLAY, "-1");
    put_text(image, SYS_PRINTER, " 0");
    put_text(image, SYS_PAGE_BELL, " 0");
    put_text(image, SYS_CALLER_ALARM, "-1");
    put_text(image, SYS_SYSOP_NEXT, " ");
    put_text(image, SYS_ERROR_CORRECTED, "-1");
    put_text(image, SYS_GRAPHICS, c.ansi ? "Y" : "N");
    put_text(image, SYS_PORT_SPEED, speed_text(c.baud));
    put_text(image, SYS_CONNECT_SPEED, c.comm_type == 0 ? std::string("Local") : speed_text(c.baud));
    put_word(image, SYS_USER_NUMBER, static_cast<std::uint16_t>(c.user_number));
    put_text(image, SYS_FIRST_NAME, upper(first_word(c.real_name)));
    put_word(image, SYS_LOGON_MINUTE, static_cast<std::uint16_t>(minutes_now()));
    put_word(image, SYS_PRIOR_MINUTES, 0);
    put_text(image, SYS_LOGON_TIME, time_text().view());
    put_word(image, SYS_TIME_ALLOWED, static_cast<std::uint16_t>(c.minutes_left));
    put_word(image, SYS_KBYTE_LIMIT, 0);
    image[SYS_CONFERENCE.offset] = 0;
    put_word(image, SYS_CONF_ADD_MINUTES, 0);
    put_word(image, SYS_CREDIT_MINUTES, 0);
    put_text(image, SYS_LANGUAGE, "");
    put_text(image, SYS_FULL_NAME, upper(c.real_name));
    put_word(image, SYS_MINUTES_LEFT, static_cast<std::uint16_t>(c.minutes_left));
    put_word(image, SYS_CONFERENCE_WORD, 0);
}

void drop_user_record(const DropCaller& c, bool known, std::uint8_t (&record)[400]) {
    if (!known) {
        // A caller met for the first time: nothing of another record.
        std::memset(record, 0, sizeof record);
        put_text(record, USR_CITY, "");
        put_text(record, USR_PASSWORD, "");
        put_text(record, USR_DATA_PHONE, "");
        put_text(record, USR_HOME_PHONE, "");
        put_text(record, USR_LAST_DATE_ON, date_yymmdd().view());
        put_text(record, USR_LAST_TIME_ON, time_text().view());
        put_text(record, USR_SCAN_DATE, date_yymmdd().view());
        put_text(record, USR_COMMENT_1, "");
        put_text(record, USR_COMMENT_2, "");
        put_text(record, USR_EXPIRY_DATE, "000000");
        record[USR_CONFERENCE_SHOWN.offset] = 0;
        record[USR_SECURITY.offset] = static_cast<std::uint8_t>(c.security);
        record[USR_EXPERT.offset] = c.expert ? 'Y' : 'N';
        record[USR_PAGE_LENGTH.offset] = static_cast<std::uint8_t>(c.page_length);
        put_word(record, USR_TIMES_ON, 0);
    }
    // What the host carries is its word on every call; the rest is kept.
    put_text(record, USR_NAME, upper(c.real_name));
    if (c.carries(Carried::city)) put_text(record, USR_CITY, upper(c.city));
    if (c.carries(Carried::password)) put_text(record, USR_PASSWORD, upper(c.password));
    if (c.carries(Carried::data_phone)) put_text(record, USR_DATA_PHONE, c.data_phone);
    if (c.carries(Carried::home_phone)) put_text(record, USR_HOME_PHONE, c.home_phone);
    if (c.carries(Carried::last_date_on)) put_text(record, USR_LAST_DATE_ON, c.last_date_on);
    if (c.carries(Carried::security)) record[USR_SECURITY.offset] = static_cast<std::uint8_t>(c.security);
    if (c.carries(Carried::expert)) record[USR_EXPERT.offset] = c.expert ? 'Y' : 'N';
    if (c.carries(Carried::page_length)) record[USR_PAGE_LENGTH.offset] = static_cast<std::uint8_t>(c.page_length);
    if (c.carries(Carried::expiry_date))
        put_text(record, USR_EXPIRY_DATE, c.expiry_date.empty() ? std::string("000000") : c.expiry_date);
    if (c.carries(Carried::uploads)) put_word(record, USR_UPLOADS, static_cast<std::uint16_t>(c.uploads));
    if (c.carries(Carried::downloads)) put_word(record, USR_DOWNLOADS, static_cast<std::uint16_t>(c.downloads));
    // A call is counted as the BBS's log-in would; a host that counts
    // calls itself is believed.
    std::uint16_t times = c.times_on >= 0 ? static_cast<std::uint16_t>(c.times_on)
                                          : static_cast<std::uint16_t>(get_word(record, USR_TIMES_ON) + 1);
    put_word(record, USR_TIMES_ON, times);
}

void drop_start(const std::vector<std::string>& args, std::vector<std::string>& door_args) {
    std::string drop, data, config, mode;
    std::size_t i = 0;
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        if (i + 1 >= args.size()) refuse("Option " + args[i] + " needs a value");
        if (args[i] == "--dropfile") drop = args[i + 1];
        else if (args[i] == "--data") data = args[i + 1];
        else refuse("Unknown option " + args[i]);
        i += 2;
    }
    if (i < args.size()) config = args[i++];
    if (i < args.size()) mode = args[i++];
    if (drop.empty() || config.empty() || i < args.size())
        refuse("Usage: bellcote --dropfile DROP_FILE [--data DIR] [--line LINE] [--raw] CONFIG_FILE [MODE]");
    // As the start from PCBoard's names it: a fault in the drop file is
    // logged under the configuration's name too.
    lifecycle_state().door_name = name_of(config);

    DropFormat format;
    if (!drop_format_of_name(drop, format)) refuse(shown(drop) + ": not a drop file name (DOOR32.SYS or DOOR.SYS)");
    if (!fio_exists(drop)) refuse("Can't open drop file " + shown(drop));
    std::vector<std::string> lines = read_lines(drop);
    DropCaller c;
    std::string error;
    if (!parse_drop_lines(format, lines, c, error)) refuse(shown(drop) + " " + error);

    // The caller's line is settled first: a call the door cannot hold
    // leaves nothing behind. The node's port is COM1.
    if (c.comm_type != 0 && !line_configured(1) && dos_env("NOCD").empty()) refuse(line_missing_message(1));

    if (data.empty()) data = std::string(path_join(folder_of(config), "BCDATA").view());
    DropNode n = drop_node_paths(data, c.node);
    if (!fio_make_dir(n.data_dir) || !fio_make_dir(n.node_dir)) refuse("Can't make the data folder " + shown(data));

    set_sysop_file_folders({Str50(n.node_dir), Str50(n.data_dir)});
    c.user_number = write_user(n, c);
    if (c.comm_type != 0) pcbfiles_state().host_speed = std::to_string(c.baud);
    write_pcboard_dat(n, c);
    std::uint8_t image[144];
    drop_sys_image(c, image);
    Str255 sys = path_join(n.node_dir, "PCBOARD.SYS");
    if (!write_whole(std::string(sys.view()), image, sizeof image)) refuse("Can't write " + shown(sys.view()));

    door_args = {config, std::string(n.node_dir.view())};
    if (!mode.empty()) door_args.push_back(mode);
}

}  // namespace bc
