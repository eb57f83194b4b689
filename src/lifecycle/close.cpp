#include "lifecycle/close.h"

#include <string>
#include <vector>

#include "console/status.h"
#include "dispfile/display_file.h"
#include "display/ansi.h"
#include "display/display_state.h"
#include "display/macros.h"
#include "display/output.h"
#include "input/carrier.h"
#include "input/input_state.h"
#include "input/timelimit.h"
#include "lifecycle/dropnode.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/door_files.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/file_ops.h"
#include "pcbfiles/pcb_state.h"
#include "pcbfiles/pcboard_sys.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/shell_name.h"
#include "runtime/textfile.h"
#include "runtime/util.h"
#include "serial/port.h"

namespace bc {

namespace {

std::int16_t i16(std::int32_t v) { return static_cast<std::int16_t>(v); }

const Str255 ASTERISKS(std::string(62, '*'));

// EVENT.SYS becomes EVENT.BAT, stamped with the time it was made.
void move_event_file() {
    const Str50& dir = lifecycle_state().system_dir;
    Str50 from = path_join(dir, "EVENT.SYS");
    Str50 to = path_join(dir, "EVENT.BAT");
    if (!rename_file(from, to)) {
        CopyResult r = copy_file(from, to);
        if (r == CopyResult::DiskFull) {
            display_state().p2 = to;
            log_message("Sorry, no disk space for $2$", true);
        }
        // The event file goes only once its copy is whole.
        if (r == CopyResult::Copied) fio_delete(from);
    }
    std::int16_t h = fio_open(to, DosAccess::read_write);
    if (h == -1) return;
    std::uint8_t first = 0;
    if (fio_read(h, &first, 1) == 1) {
        fio_lseek(h, 0, SEEK_FROM_START);
        fio_write(h, &first, 1);
    }
    fio_close(h);
}

// ---- commands ------------------------------------------------------------------------

// In a command the caller's data macros become positional parameters of
// the shell, so that no value can change what the command does.
constexpr char MARK = '\x01';

// The text of a command, expanded: `shown` with every value in place (what
// DOS would have been given), `script` for the shell with the data values
// as positional parameters ("${1}" ...) held in `values`.
struct Command {
    Str255 shown;
    std::string script;
    std::vector<std::string> values;
    char open_quote = 0;  // the quote still open at the end
};

// A reference to parameter k, quoted for where it stands.
std::string parameter(std::size_t k, char quote) {
    std::string ref = "${" + std::to_string(k) + "}";
    if (quote == '"') return ref;
    if (quote == '\'') return "'\"" + ref + "\"'";
    return "\"" + ref + "\"";
}

// A batch file's commands as the shell is to read them. DOS ends its
// lines with CR LF and may close the file with a Ctrl-Z; the shell would
// take both for parts of the commands ("echo ran > ran.txt" CR names a
// file "ran.txt\r"). A CR ends a line also at the very end.
std::string shell_lines(std::string_view text) {
    if (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || (i + 1 < text.size() && text[i + 1] != '\n')) out += text[i];
    return out;
}

// The whole of a DOS file; false when it cannot be read.
bool read_whole(std::string_view name, std::string& out) {
    std::int16_t h = fio_open(name, DosAccess::read);
    if (h == -1) return false;
    char buffer[1024];
    std::int16_t n;
    while ((n = fio_read(h, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    fio_close(h);
    return n == 0;
}

// A DOS path of a program or batch file at the start of the command runs
// the host file it names: a batch file through the shell ("$0"), its
// lines given as DOS line ends taken away (the file stays as it is), any
// other file as a program. A bare word that is no batch file name is the
// shell's (echo, cp ...). Returns the length of that first word, 0 when
// the command starts otherwise.
std::size_t program_word(std::string_view e, Command& c) {
    std::string_view first = e.substr(0, e.find(' '));
    if (first.empty() || first.find_first_of("\"'") != std::string_view::npos ||
        first.find(MARK) != std::string_view::npos)
        return 0;
    Text<64> upper(first);
    upcase_text(upper);
    bool batch = upper.ends_with(".BAT");
    if (!batch && first.find_first_of("\\:") == std::string_view::npos) return 0;
    if (!fio_exists(first)) return 0;
    std::string host = dos_host_file(std::string(first));
    if (host.empty()) return 0;
    c.values.push_back(host);
    std::string text;
    if (batch && read_whole(first, text)) {
        // The batch file's name stays its $0, as when the shell reads the file.
        c.values.push_back(shell_lines(text));
        c.script = "\"$0\" -c \"${2}\" \"${1}\"";
    } else {
        c.script = batch ? "\"$0\" \"${1}\"" : "\"${1}\"";
    }
    c.shown = first;
    return first.size();
}

Command expand_command(std::string_view text_in) {
    Command c;
    // The data macros are marked first, so that the other macros expand
    // around them and nothing of a value is ever read as a macro.
    std::vector<Str128> found;
    std::string marked(text_in.substr(0, 255));
    for (std::size_t i = 0; i < marked.size();) {
        bool hit = false;
        for (const char* name : CALLER_MACROS) {
            std::string_view n(name);
            if (marked.compare(i, n.size(), n) == 0 && found.size() < 100) {
                // The index byte is above 7Fh: never part of a macro name.
                marked.replace(i, n.size(), std::string{MARK, static_cast<char>(0x80 + found.size())});
                found.push_back(caller_macro_value(n));
                i += 2;
                hit = true;
                break;
            }
        }
        if (!hit) ++i;
    }
    Str255 expanded(marked);
    expand_macros(expanded);

    std::string_view e = expanded.view();
    char quote = 0;
    for (std::size_t i = program_word(e, c); i < e.size(); ++i) {
        char ch = e[i];
        if (ch == MARK && i + 1 < e.size()) {
            std::size_t k = static_cast<unsigned char>(e[++i]) - 0x80u;
            if (k >= found.size()) continue;
            c.shown += found[k];
            c.values.emplace_back(found[k].view());
            c.script += parameter(c.values.size(), quote);
            continue;
        }
        if (ch == '\\' && quote != '\'' && i + 1 < e.size()) {
            if (e[i + 1] == MARK) continue;  // nothing to escape in a parameter
            c.shown += ch;
            c.script += ch;
            ch = e[++i];
        } else if (quote == 0 && (ch == '\'' || ch == '"')) {
            quote = ch;
        } else if (quote != 0 && ch == quote) {
            quote = 0;
        }
        c.shown += ch;
        c.script += ch;
    }
    c.open_quote = quote;
    return c;
}

}  // namespace

[[noreturn]] void close_door() {
    if (!lifecycle_state().local_login && input_state().forced_logoff) {
        logoff_processing();
        drop_carrier();
        if (lifecycle_state().event_ran || pcbfiles_state().cfg.off_hook_when_done) go_off_hook();
    }
    if (lifecycle_state().drop_start) drop_call_ends();
    save_user_record();
    if (lifecycle_state().local_login)
        close_status_line();
    else if (input_state().forced_logoff)
        blank_pcboard_sys();
    else
        update_pcboard_sys();
    com_close();
    debug_log_close();
    host_exit(EXIT_RETURN);
}

void logoff_processing() {
    if (!dos_env("PCB-G").empty()) return;
    bool automatic = input_state().answer_line.front() == 'Q' || lifecycle_state().mode_letter == 'G';

    Text<6> today = date_yymmdd();
    if (usr_text(USR_LAST_DATE_ON) != today) {
        set_usr_text(USR_LAST_DATE_ON, today);
        set_usr_word(USR_MINUTES_TODAY, 0);
    }
    set_usr_text(USR_LAST_TIME_ON, sys_text(SYS_LOGON_TIME));

    std::int16_t now = minutes_now();
    std::int16_t start = sys_int(SYS_LOGON_MINUTE);
    std::int16_t call_minutes = i16(now - start + 1);
    if (now < start) {
        // The call began before midnight: today counts from 00:00.
        call_minutes = i16(call_minutes + 1440);
        start = 0;
    }
    std::int16_t today_minutes = static_cast<std::int16_t>(usr_word(USR_MINUTES_TODAY));
    today_minutes = i16(today_minutes + (now - start + 1) - sys_int(SYS_CREDIT_MINUTES));
    set_usr_word(USR_MINUTES_TODAY, static_cast<std::uint16_t>(today_minutes));

    display_state().line_count = LINES_DOOR_OUTPUT;
    if (automatic)
        std::memcpy(field_ptr(sys_image(), SYS_CONNECT_SPEED), field_ptr(sys_image(), SYS_PORT_SPEED),
                    SYS_PORT_SPEED.width);
    else
        display_file(heap_text(pcbfiles_state().cfg.logoff_screen), DISPLAY_TEXT);

    logoff_lines(call_minutes);

    if (check_event(false)) {
        log_message("Scheduled Event ran at @SYSTIME@", false);
        log_line(ASTERISKS);
        move_event_file();
        lifecycle_state().event_ran = true;
    }
    lifecycle_state().logoff_marker = LOGOFF_DONE;
    if (sys_char(SYS_SYSOP_NEXT) == 'X') truncate_file(Text<64>(lifecycle_state().system_dir + "\\ENDPCB"));
    if (pcbfiles_state().cfg.exit_after_caller && sys_char(SYS_SYSOP_NEXT) == ' ') set_sys_text(SYS_SYSOP_NEXT, "X");
}

void logoff_lines(std::int32_t minutes) {
    newline();
    display_state().p7l = minutes;
    log_message("Minutes Used: $7L$", true);
    newline();
    Str50 batch = path_join(lifecycle_state().system_dir, "$$logoff.bat");
    if (fio_exists(batch)) run_command(batch);
    default_colour();
    Str255 line = "@SYSDATE@ (@SYSTIME@) ";
    if (pcbfiles_state().cfg.multi_node) line += "($NODE$)";
    line += " $NAME$ Off ";
    line += lifecycle_state().mode_letter == 'G' ? "Automatically" : "Abnormally";
    log_line(line);
    log_line(ASTERISKS);
}

void run_command(std::string_view text) { run_command(text, {}); }

void run_command(std::string_view text, const std::vector<std::string>& arguments) {
    com_drain();
    Command c = expand_command(text);
    for (const std::string& a : arguments) {
        c.shown += " " + a;
        c.values.push_back(a);
        c.script += " " + parameter(c.values.size(), c.open_quote);
    }
    if (display_state().debug_on) display_translated_line("COMMAND: " + c.shown);
    Str255 tail = "/e:1000 /c " + c.shown;
    check_command_length(tail);
    if (tail.empty()) return;

    // Exactly ON: unlike the switches read with env_is_on, no other
    // spelling counts.
    bool exec_save = dos_env("EXECSAVE") == "ON";
    if (exec_save) {
        save_user_record();
        update_pcboard_sys();
    }
    com_close();
    std::string shell = command_shell();
    std::vector<std::string> args = {"-c", c.script, shell};
    args.insert(args.end(), c.values.begin(), c.values.end());
    dos_exec(shell, args);
    com_open();
    if (exec_save) {
        load_pcboard_sys();
        load_user_record();
    }
    if (display_state().debug_on) display_translated_line("[BACK FROM SHELL]");
    display_state().line_count = 1;
    read_door_cmd();
    show_status(0);
    show_door_res();
}

}  // namespace bc
