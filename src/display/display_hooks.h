// What the output path, the key waits and the prompts do for the parts
// above them: the sysop console, the display files and the file flags
// register these duties at start-up (console_register_hooks,
// dispfile_register_hooks, fileserv_register_hooks); until they have, a
// duty does nothing.
#pragma once

#include <string_view>

namespace bc {

struct DisplayHooks {
    // A key wait (get_key), pass by pass, in this order:
    //  1. the time limit (the wait's own), and the end of a forced logoff;
    //  2. an extended key at the local keyboard goes to the sysop's key
    //     table; so does one that the output path finds between two texts:
    void (*sysop_key)() = [] {};
    //  3. an aborted output, the caller's carrier and key (the wait's own);
    //  4. at each new second: the keyboard time-out (the wait's own), then
    //     by the second of the waited minute: at 10, 20 and 40 the chat
    //     requests of other nodes (also when a line input starts),
    void (*chat_requests)() = [] {};
    //     at 2, 30, 55 and 58 the status rows (also when the activity
    //     letter changes, and after a display file), then the chat's
    //     restart of the count and the time-out beep (the wait's own).
    void (*status_rows)() = [] {};

    // The prompts: an answer through the sysop's translation table, "?"
    // (help) and "F" (flag files) at a "More:" pause.
    void (*translate_answer)(std::string_view base) = [](std::string_view) {};
    void (*show_help)(std::string_view name) = [](std::string_view) {};
    void (*flag_files)() = [] {};

    // What the node is doing, for the other nodes' listing (help shown).
    void (*node_operation)(std::string_view text) = [](std::string_view) {};
};

}  // namespace bc
