// The floor for the terminal benchmarks: the least an ncurses program can
// do for the door's reason prompt. It draws a banner and the prompt, echoes
// each key, takes BS and a lone ESC (after the same ESC wait as the door)
// as the line editor does, sleeps in getch while nothing comes, and ends
// on Enter.
#include <clocale>
#include <cstring>
#include <string>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

int main() {
    std::setlocale(LC_CTYPE, "");
    SCREEN* s = newterm(nullptr, stdout, stdin);
    if (!s) return 2;
    set_term(s);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(50);
    start_color();
    init_pair(1, COLOR_YELLOW, COLOR_BLACK);
    init_pair(2, COLOR_CYAN, COLOR_BLACK);
    erase();
    mvaddstr(2, 0, "Bellcote floor: the least an ncurses program does for this screen");
    attron(COLOR_PAIR(1));
    mvaddstr(4, 0, "Why do you want to page the Sysop? [ENTER] to return to BBS without paging.");
    attron(COLOR_PAIR(2));
    mvaddstr(6, 0, "> ");
    attrset(A_NORMAL);
    refresh();
    std::string line;
    for (;;) {
        int c = getch();
        if (c == '\r' || c == '\n' || c == KEY_ENTER) break;
        if (c == 27) {
            while (!line.empty()) {
                line.pop_back();
                addstr("\b \b");
            }
        } else if (c == KEY_BACKSPACE || c == 127 || c == 8) {
            if (!line.empty()) {
                line.pop_back();
                addstr("\b \b");
            }
        } else if (c >= 32 && c < 256) {
            if (line.size() >= 65) {
                beep();
                continue;
            }
            line.push_back(static_cast<char>(c));
            addch(static_cast<chtype>(c));
        }
        refresh();
    }
    endwin();
    delscreen(s);
    return 0;
}
