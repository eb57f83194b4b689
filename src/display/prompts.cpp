#include "display/prompts.h"

#include "display/display_state.h"
#include "display/output.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "input/timelimit.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"
#include "runtime/util.h"

namespace bc {

int page_length() { return usr_byte(USR_PAGE_LENGTH); }

void show_prompt(std::string_view prompt, std::string_view text) {
    Text<80> p(prompt), t(text);
    display("$YELLOW$" + p + " $GREEN$" + t);
}

void read_answer_line(std::uint16_t width) {
    Str255& line = input_state().answer_line;
    line.clear();
    line_input(line, 255);
    if (answer_ended_call()) return;
    upcase_text(line);
    if (width > 0)
        erase_line(static_cast<int>(line.size()));
    else
        newline();
    if (line.ends_with(" NS") || line.ends_with(";NS")) {
        line.truncate(line.size() - 3);
        display_state().line_count = LINES_NON_STOP;
    }
}

void read_answer() { read_answer_line(0); }

bool answer_ended_call() { return call_ended(input_state().answer_line); }

void ask(std::string_view prompt, std::string_view text) {
    Text<80> p(prompt), t(text);
    show_prompt(p, t);
    read_answer_line(static_cast<std::uint16_t>(p.size() + t.size() + 12));
    if (answer_ended_call()) return;
    display_state().hooks.translate_answer("QUOXMORE");
    display_state().line_count = 1;
}

void prompt_line(std::string_view prompt, std::string_view text) {
    show_prompt(prompt, text);
    read_answer();
}

void ask_none(std::string_view prompt) { prompt_line(prompt, "(Enter)=none? "); }

void ask_default(std::string_view prompt, std::string_view text) {
    Text<80> t(text);
    prompt_line(prompt, t + "(Enter)=none? ");
}

void press_enter() {
    newline();
    input_state().answer.clear();
    input_state().answer_line.clear();
    ask("Press (Enter) to continue:", "");
}

void force_more() {
    runtime_state().screen.cursor_moved = false;
    display_state().line_count = static_cast<std::int16_t>(page_length() + 1);
}

void pause_if_needed() {
    std::int16_t lc = display_state().line_count;
    if (usr_byte(USR_EXPERT) != 'Y' && lc >= 2 && lc <= 999 && !lifecycle_state().no_pause) press_enter();
}

bool more_check() {
    Str255 saved_line = input_state().answer_line;
    Str255 saved_answer = input_state().answer;
    Text<30> saved_colour = display_state().current_colour;
    std::int16_t saved_errors = runtime_state().err.input_error_count;
    runtime_state().err.input_error_count = 0;

    check_time_limit();
    if (input_state().forced_logoff || display_state().line_count >= LINES_STOPPED) return true;

    int row = where_y();
    if (runtime_state().screen.cursor_moved && row > 1 && row < runtime_state().screen.caller_rows && display_state().line_count >= 2 &&
        display_state().line_count <= 99)
        display_state().line_count = static_cast<std::int16_t>(row);

    int page = page_length();
    if (lifecycle_state().no_pause || page >= display_state().line_count || page <= 5) return false;

    bool result = false;
    bool keep_typed = false;
    for (;;) {
        count_input_error(20);
        display_state().line_count = 1;
        if (lifecycle_state().mode_letter != 'K') show_time_left(false);
        ask("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
        if (answer_ended_call()) {
            result = true;
            display_state().line_count = LINES_STOPPED;
            break;
        }
        display_state().line_count = 1;
        get_answer();
        Str255& answer = input_state().answer;
        if (answer.empty() || answer[0] == 'Y') break;
        char first = answer[0];
        if (first != 'N' && first != 'F' && first != '?') {
            unget_answer();
            answer = "NO";
            first = 'N';
        }
        if (first == 'N' || input_state().forced_logoff) {
            if (answer[1] == 'S') {
                display_state().line_count = LINES_NON_STOP;
                break;
            }
            result = true;
            display_state().line_count = LINES_STOPPED;
            keep_typed = !input_state().answer_line.empty();
            break;
        }
        if (answer == "?") {
            display_state().hooks.show_help("QUOMORE");
            continue;
        }
        if (first == 'F') {
            display_state().hooks.flag_files();
            continue;
        }
        // "?" followed by more text: ask again.
    }

    runtime_state().err.input_error_count = saved_errors;
    if (!keep_typed) input_state().answer_line = saved_line;
    input_state().answer = saved_answer;
    display_state().current_colour = saved_colour;
    display_raw(display_state().current_colour);
    runtime_state().screen.cursor_moved = false;
    return result;
}

}  // namespace bc
