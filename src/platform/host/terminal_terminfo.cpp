// Looks a terminal type up in the installed terminfo without touching the
// terminal. Alone in its file: term.h defines macros with common names.
#include "platform/host/terminal.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace bc {

TermKind terminfo_kind(const char* name, int fd) {
    if (!name || !*name) return TermKind::unknown;
    int err = 0;
    if (setupterm(name, fd, &err) != OK) return TermKind::unknown;
    const char* cup = tigetstr("cup");
    bool moves = cup && cup != reinterpret_cast<const char*>(-1) && *cup;
    del_curterm(cur_term);
    return moves ? TermKind::full_screen : TermKind::no_cursor;
}

}  // namespace bc
