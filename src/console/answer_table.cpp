// The sysop's answer translation: a table of answer words that a prompt
// replaces by another answer, a display file or a command, per caller
// security level.
#include <string>
#include <vector>

#include "console/console_state.h"
#include "console/node_status.h"
#include "dispfile/display_file.h"
#include "display/display_state.h"
#include "display/prompts.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "pcbfiles/pcb_state.h"
#include "pcbfiles/record_reader.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"
#include "runtime/textfile.h"
#include "runtime/util.h"

namespace bc {

namespace {

constexpr std::size_t COMMAND_CAPACITY = 128;

// The first line of the table that turns `answer` into something else for
// this caller; false when none does.
bool find_translation(std::string_view file, std::string_view answer, Str255& to) {
    TextFile f;
    assign_text(f, file);
    if (tf_reset(f) != 0) return false;
    pcbfiles_state().comment_char = ';';
    bool found = false;
    while (!found && !tf_eof(f)) {
        Str255 line;
        read_line(f, line, 128);
        strip_comment(line);
        if (line.empty()) continue;
        Str255 word, from;
        next_word(word, line);
        std::int16_t level = int_value(word);
        next_word(from, line);
        if (pcbfiles_state().security_level >= level && from == answer) {
            to = line;
            found = true;
        }
    }
    tf_close(f);
    return found;
}

// The caller's words behind a sysop's command: cut so that the whole
// command keeps to its capacity, without redirections and pipes, one
// argument per word.
std::vector<std::string> caller_arguments(std::size_t command_size, std::string_view typed) {
    std::size_t room = COMMAND_CAPACITY > command_size + 1 ? COMMAND_CAPACITY - command_size - 1 : 0;
    std::string kept;
    for (char ch : typed.substr(0, room))
        if (ch != '<' && ch != '>' && ch != '|') kept += ch;
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < kept.size()) {
        while (i < kept.size() && static_cast<unsigned char>(kept[i]) <= 32) ++i;
        std::size_t start = i;
        while (i < kept.size() && static_cast<unsigned char>(kept[i]) > 32) ++i;
        if (i > start) words.push_back(kept.substr(start, i - start));
    }
    return words;
}

}  // namespace

void translate_answer(std::string_view base_in) {
    InputState& in = input_state();
    get_answer();
    Text<50> base(base_in);
    if (!in.answer.empty() && !base.empty()) {
        // The first place that has the table, in the caller's language or plain.
        Text<64> file;
        for (const Str50& place : sysop_file_places(base)) {
            file = place + pcbfiles_state().language;
            if (fio_exists(file)) break;
            file = place;
            if (fio_exists(file)) break;
        }
        Str255 to;
        bool matched = fio_exists(file) && find_translation(file, in.answer, to);
        if (matched) {
            if (display_state().debug_on)
                tf_write_line(runtime_state().err.debug_log, "[xlat: from=" + in.answer + " to=" + to + " " + in.answer_line + "]");
            if (to.ends_with(";NS") || to.ends_with(" NS")) {
                to.truncate(to.size() - 3);
                display_state().line_count = LINES_NON_STOP;
            }
            in.answer = to;
        }
        if (matched && in.answer.starts_with("DISP-")) {
            Str255 rest(in.answer.sub(5));
            Str255 name;
            next_word(name, rest);
            disp_request(name);
            if (display_state().line_count >= LINES_STOPPED) {
                Str255 line = in.answer_line;
                press_enter();
                in.answer_line = line;
            }
            in.answer = rest;
        }
        if (matched && in.answer.starts_with("EXEC-")) {
            Str255 command(to.sub(5));
            std::vector<std::string> words = caller_arguments(command.size(), in.answer_line.view());
            in.answer_line = "/";
            console_state().hooks.run_command(command, words);
            in.answer = "/";
        }
    }
    unget_answer();
}

}  // namespace bc
