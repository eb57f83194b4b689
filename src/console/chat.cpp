// Chat: both sides type, both see every character through the output path,
// the sysop's in green and the caller's in white.
#include "console/chat.h"

#include "console/console_state.h"
#include "console/node_status.h"
#include "dispfile/display_file.h"
#include "display/display_state.h"
#include "display/output.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "input/timelimit.h"
#include "pcbfiles/fields.h"
#include "runtime/local_screen.h"

namespace bc {

namespace {

constexpr std::uint8_t KEY_BACKSPACE = 8, KEY_LINE_FEED = 10, KEY_ENTER = 13, KEY_CTRL_Z = 26, KEY_ESC = 27,
                       KEY_DELETE = 127, KEY_NONE = 255;

void chat_key(std::uint8_t key, std::uint8_t previous) {
    switch (key) {
    case KEY_LINE_FEED:
    case KEY_CTRL_Z:
    case KEY_ESC:
    case KEY_NONE:
        break;
    case ' ':
        if (where_x() >= 79)
            newline();
        else
            display_space();
        break;
    case KEY_BACKSPACE:
    case KEY_DELETE:
        // Only the current line can be erased.
        if (where_x() > 1) display_translated("\b \b");
        break;
    case KEY_ENTER: newline(); break;
    default:
        if ((previous == ' ' && where_x() > 68) || where_x() > 78) newline();
        display_char(static_cast<char>(key));
        break;
    }
}

}  // namespace

void sysop_chat() {
    InputState& in = input_state();
    if (in.chat_active) return;
    set_node_status('C');
    in.chat_active = true;
    console_state().hooks.chat(true);
    set_sys_text(SYS_DISPLAY, "-1");
    newline();
    newline();
    con_write("Press (ESC) to exit chat mode.  ");
    log_message("Sysop CHAT active at @SYSTIME@", true);
    display_file_keep_answer("QUOCHAT");

    std::uint8_t key = '?';
    for (;;) {
        display_state().line_count = 1;
        set_activity('7');
        std::uint8_t previous = key;
        key = get_key();
        display(in.key_from_caller ? "$WHITE$" : "$GREEN$");
        if (key == LOST_CARRIER) break;  // the end of the call is no character to show
        chat_key(key, previous);
        if (key == KEY_ESC && !in.key_from_caller) break;
    }
    newline();
    log_message("Sysop CHAT ended at @SYSTIME@", true);
    newline();
    in.chat_active = false;
    console_state().hooks.chat(false);
}

}  // namespace bc
