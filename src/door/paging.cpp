#include "door/paging.h"

#include "console/console_state.h"
#include "display/ansi.h"
#include "display/display_state.h"
#include "display/output.h"
#include "display/prompts.h"
#include "door/door_app_state.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "input/timelimit.h"
#include "lifecycle/close.h"
#include "lifecycle/lifecycle_state.h"
#include "lifecycle/startup.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/textfile.h"
#include "runtime/util.h"
#include "serial/port.h"

namespace bc {

namespace {


constexpr char BANNER[] = "$CYAN$Bellcote V1.7, rings the sysop for PCBoard callers.";

// A fault in the configuration file names the file and the line. The
// file's own text goes in through $4$, so nothing of it is read as a macro.
[[noreturn]] void settings_fault(int line_no, std::string_view word, std::string_view what) {
    display_state().p3 = dos_shown_path(lifecycle_state().config_file.view());
    display_state().p4 = word;
    fatal_exit("$3$ line " + std::to_string(line_no) + ": '$4$' " + std::string(what));
}

// A number line: its first word must be a decimal integer, optionally
// signed; an empty line reads as 0.
std::int16_t number_line(const Str255& line, int line_no) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ') ++end;
    std::string_view word = line.sub(i, end - i);
    if (word.empty()) return 0;
    std::size_t j = 0;
    bool negative = false;
    if (word[0] == '+' || word[0] == '-') {
        negative = word[0] == '-';
        j = 1;
    }
    if (j == word.size()) settings_fault(line_no, word, "is not a number");
    std::int32_t value = 0;
    bool too_big = false;
    for (; j < word.size(); ++j) {
        if (word[j] < '0' || word[j] > '9') settings_fault(line_no, word, "is not a number");
        if (value <= 32768) value = value * 10 + (word[j] - '0');
        if (value > 32768) too_big = true;
    }
    if (negative) value = -value;
    if (too_big || value > 32767) settings_fault(line_no, word, "is out of range (-32768 to 32767)");
    return static_cast<std::int16_t>(value);
}

void local_console_line(std::string_view text) { con_write_line(text); }

void sound(std::int16_t frequency) {
    if (frequency <= 18) return;
    std::uint16_t divisor = static_cast<std::uint16_t>(1193181 / frequency);
    port_out(0x43, 0xB6);
    port_out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out(0x42, static_cast<std::uint8_t>(divisor >> 8));
    port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) | 0x03));
}

bool must_stop() { return input_state().forced_logoff || minutes_left() < 1; }

// The sysop's seats, the page log and the notifier learn what the page
// does: ringing or not, who, why, and what just happened.
void tell(PageEvent event, bool paging) {
    PageStatus s;
    s.paging = paging;
    s.event = event;
    s.caller = std::string(trimmed_right(pcbfiles_state().user_name.view()));
    s.city = std::string(trimmed_right(usr_text(USR_CITY).view()));
    s.reason = door_app_state().run.page_reason.str();
    host_page_status(s);
    if (event != PageEvent::none) door_app_state().run.last_event = event;
}

bool line_gone() { return !pcbfiles_state().local_mode && !com_carrier(); }

bool call_must_end() { return input_state().forced_logoff || line_gone() || host_end_signal() != 0; }

// The page ends with this event, unless it ended already (a chat during a
// ring line answered it, and the call ended in the chat).
void page_ends(PageEvent event) {
    PageRun& r = door_app_state().run;
    if (r.phase == PagePhase::ringing) tell(event, false);
    r.phase = PagePhase::over;
}

// The sysop's chat: one that opens during a ring line answers the page,
// and the ringing goes on after it (unless the call must end); one that
// opens once the page went unanswered (missed, or the caller's key) is a
// late answer.
void chat_changes(bool opens) {
    PageRun& r = door_app_state().run;
    if (opens) {
        if (r.phase == PagePhase::ringing) {
            tell(PageEvent::answered, false);
            r.phase = PagePhase::chatting;
        } else if (r.phase == PagePhase::over &&
                   (r.last_event == PageEvent::missed || r.last_event == PageEvent::gave_up)) {
            tell(PageEvent::answered, false);
        }
        return;
    }
    if (r.phase != PagePhase::chatting) return;
    if (call_must_end()) {
        r.phase = PagePhase::over;
        return;
    }
    r.phase = PagePhase::ringing;
    tell(PageEvent::page, true);
}

// How a ringing page ended at a key test: the line went, the sysop's
// key, or the caller's.
PageEvent ended_by_key() {
    if (line_gone() || host_end_signal() != 0) return PageEvent::hung_up;
    if (local_key_pressed() || !display_state().type_ahead.empty()) return PageEvent::answered;
    return PageEvent::gave_up;
}

// The call must end: nothing more of the page, straight to the logoff.
[[noreturn]] void end_call() {
    nosound();
    page_ends(line_gone() || host_end_signal() != 0 ? PageEvent::hung_up : PageEvent::time_out);
    default_colour();
    close_door();
}

}  // namespace

void nosound() { port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) & ~0x03)); }

void read_page_settings() {
    PageSettings& p = door_app_state().settings;
    TextFile f;
    assign_text(f, lifecycle_state().config_file);
    int result = tf_reset(f);
    if (result != 0) {
        display_state().p3 = dos_shown_path(lifecycle_state().config_file.view());
        display_state().p4 = dos_not_found_note(lifecycle_state().config_file.str());
        std::string why = runtime_error_text(static_cast<std::int16_t>(result)).str();
        why.erase(0, why.find(": ") + 2);  // the description without its category
        fatal_exit("$3$: " + why + (display_state().p4.empty() ? "" : "; $4$"));
    }
    Str255 line;
    int line_no = 0;
    auto next = [&]() -> Str255& {
        line.clear();
        ++line_no;
        if (!tf_eof(f)) tf_read_ln(f, line);
        return line;
    };
    auto number = [&]() {
        const Str255& l = next();  // counts the line
        return number_line(l, line_no);
    };
    next();  // the communication-driver line
    p.ring_limit = number();
    p.restricted_hours = next();
    p.restricted_ring_limit = number();
    p.tone_frequency_1 = number();
    p.tone_frequency_2 = number();
    p.tone_millis = number();
    tf_close(f);
}

void check_wrapped_window() {
    PageRun& r = door_app_state().run;
    if (!(text_compare(r.window_start, r.window_end) > 0)) return;
    if (text_compare(time_text(), r.window_end) <= 0) r.restricted = true;
    if (text_compare(time_text(), r.window_start) >= 0) r.restricted = true;
}

void check_restricted_hours() {
    PageSettings& p = door_app_state().settings;
    PageRun& r = door_app_state().run;
    if (p.restricted_hours.empty()) return;
    r.window_start = p.restricted_hours.sub(0, 5);
    r.window_end = p.restricted_hours.sub(6, 11);
    if (text_compare(time_text(), r.window_start) >= 0 && text_compare(time_text(), r.window_end) <= 0)
        r.restricted = true;
    check_wrapped_window();

    display_state().p2 = p.restricted_hours;
    display_line("$GREEN$The Sysop has restricted use of this door between the hours of$WHITE$ $2$$GREEN$.");
    display(r.restricted ? "You are in the $WHITE$RESTRICTED$GREEN$ period"
                         : "You are in the $WHITE$UNRESTRICTED$GREEN$ period");
    display("$WHITE$ " + int_to_text(r.restricted ? p.restricted_ring_limit : p.ring_limit) + "$GREEN$");
    display_line(" rings will be allowed.");
    if (r.restricted && p.restricted_ring_limit == 0) return_to_bbs();
    newline();
    if (!r.restricted) return;
    display("\x07$RED$Are you sure you want to page the Sysop during $WHITE$RESTRICTED$RED$ Time? $WHITE$Y/N: ");
    read_answer();
    if (answer_ended_call()) end_call();
    get_answer();
    newline();
    if (input_state().answer == "N") {
        tell(PageEvent::gave_up, false);
        return_to_bbs();
    }
}

void sound_ring() {
    const PageSettings& p = door_app_state().settings;
    for (int pairs = 0; pairs < 15;) {
        if (must_stop() || key_available()) return;
        ++pairs;
        sound(p.tone_frequency_1);
        delay_ms(p.tone_millis);
        sound(p.tone_frequency_2);
        delay_ms(p.tone_millis);
    }
}

[[noreturn]] void return_to_bbs() {
    newline();
    newline();
    // The board's name as its macro puts it in: as a text, without its
    // trailing blanks.
    display_state().p2 = trimmed_right(heap_text(pcbfiles_state().cfg.board_name));
    display_line("$YELLOW$Returning to:$CYAN$ $2$");
    default_colour();
    close_door();
}

[[noreturn]] void max_rings_reached() {
    newline();
    display_line("$WHITE$Maximum Number of Rings Reached! Please try again later.");
    newline();
    ask("Press Enter to Return to BBS: ", "");
    if (answer_ended_call()) end_call();
    return_to_bbs();
}

[[noreturn]] void door_main() {
    PageSettings& p = door_app_state().settings;
    PageRun& r = door_app_state().run;

    open_door();
    lifecycle_state().door_name = "Bellcote";
    r.restricted = false;
    read_page_settings();
    display_state().line_count = LINES_DOOR_OUTPUT;
    console_state().hooks.chat = chat_changes;
    tell(PageEvent::none, false);

    local_clear_screen();
    newline();
    newline();
    display_line(BANNER);
    newline();
    if (!lifecycle_state().busy_warning.empty()) local_console_line(lifecycle_state().busy_warning);

    display_line("$YELLOW$Why do you want to page the Sysop? $WHITE$[ENTER]$YELLOW$ to return to BBS without paging.");
    newline();
    display("$CYAN$> ");
    Str255 reason;
    line_input(reason, 65);
    if (call_ended(reason)) end_call();
    r.page_reason = reason;
    if (r.page_reason.empty()) {
        tell(PageEvent::gave_up, false);
        return_to_bbs();
    }

    log_message("Paged Sysop at " + time_text(), false);
    // What the caller typed is a text, never macros.
    display_state().p2 = r.page_reason;
    log_message("Reason: $2$", false);

    newline();
    newline();
    local_console_line("Sysop:  Press F10 to Chat");
    newline();

    check_restricted_hours();

    display_line("$CYAN$Ringing The Sysop!");
    newline();
    local_console_line("Sysop: Press F10 to Chat");
    local_console_line("Reason: " + r.page_reason);
    newline();
    display_line("$YELLOW$Press any Key Return to BBS!");
    newline();

    r.ring_count = 0;
    r.reminder_count = 0;
    if (r.restricted) p.ring_limit = p.restricted_ring_limit;
    r.phase = PagePhase::ringing;
    tell(PageEvent::page, true);

    for (;;) {
        if (key_available()) {
            nosound();
            page_ends(ended_by_key());
            return_to_bbs();
        }
        r.ring_count = static_cast<std::uint16_t>(r.ring_count + 1);
        if (r.ring_count > static_cast<std::uint16_t>(p.ring_limit)) {
            nosound();
            page_ends(PageEvent::missed);
            max_rings_reached();
        }
        ++r.reminder_count;
        if (!pcbfiles_state().local_mode) beep();
        display_line("$MAGENTA$Ring " + word_to_text(r.ring_count) + "!  ");
        if (r.reminder_count == 10) {
            newline();
            display_line("$YELLOW$Press any Key to Return to BBS! ");
            local_console_line("Sysop: Press F10 to Chat");
            local_console_line("Reason: " + r.page_reason);
            newline();
            r.reminder_count = 0;
            continue;
        }
        if (must_stop()) end_call();
        sound_ring();
        nosound();
        if (!key_available()) delay_ms(1500);
    }
}

}  // namespace bc
