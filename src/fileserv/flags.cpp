// The caller's flagged files: names picked at a "More:" pause, kept for the
// run as one blank-separated list.
#include "fileserv/flags.h"

#include "display/display_state.h"
#include "display/output.h"
#include "display/prompts.h"
#include "fileserv/fileserv_state.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "runtime/util.h"

namespace bc {

void fileserv_register_hooks() { display_state().hooks.flag_files = flag_files; }

void show_flags() {
    const Str255& flags = fileserv_state().flagged_files;
    if (!flags.empty()) {
        display("Flagged files: ");
        display_translated_line(flags);
    } else {
        display_line("No flags present.");
    }
}

void flag_files() {
    Str255& answer_line = input_state().answer_line;
    Str255& flags = fileserv_state().flagged_files;
    if (answer_line.empty()) {
        show_flags();
        ask_default("Filename(s) to flag:", "(U)nflag, ");
        if (answer_ended_call()) return;
    }
    upcase_text(answer_line);
    get_answer();
    if (input_state().answer.empty()) return;

    if (input_state().answer != "U") {
        unget_answer();
        if (!flags.empty()) flags += " ";
        flags += answer_line;
        replace_all(flags, ";", " ");
        trim_right(flags);
        if (flags.full())
            display_line("WARNING:  Too many files flagged!  Please download before flagging any more.");
    } else {
        unflag_files();
    }
    answer_line.clear();
}

void unflag_files() {
    Str255& answer_line = input_state().answer_line;
    Str255& flags = fileserv_state().flagged_files;
    if (answer_line.empty()) {
        ask_default("Filename(s) to UNflag:", "(*)all, ");
        if (answer_ended_call()) return;
    }

    if (answer_line == "*") {
        flags.clear();
    } else {
        Str255 list = " " + flags;
        Str255 entry = " " + answer_line;
        std::size_t at = list.find(entry);
        if (at != Str255::npos) {
            // In the list with its blank in front, the entry starts at "at":
            // the blank before it and the entry go; for the first entry
            // only the entry itself, leaving a blank at the front.
            if (at == 0)
                flags.erase(0, answer_line.size());
            else
                flags.erase(at - 1, answer_line.size() + 1);
        } else {
            display("No such flag: ");
            display_translated_line(answer_line);
        }
    }
    show_flags();
}

}  // namespace bc
