// bellcote-sysop: the sysop's view of the board from any terminal with a
// shell on the BBS machine. It finds the doors that serve their consoles
// (in the sysop folders, see docs/guide.md) and lists a line per node.
//
//   bellcote-sysop [--board PATH]           the live board view
//   bellcote-sysop --attach N [--board PATH] node N's door at once
//   bellcote-sysop --once [--board PATH]    the board view once, as plain text
//   bellcote-sysop --web[=ADDRESS:PORT] ...  the board view in a web browser
//   bellcote-sysop --add-user NAME ...      the web console's users (web/web_args.h)
//   bellcote-sysop --pages [--board PATH]   the page log
//   bellcote-sysop --help | --version
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/sysop_dir.h"
#include "sysop/board_view.h"
#include "sysop/door_link.h"
#include "sysop/live.h"
#include "sysop/web/web_args.h"
#include "sysop/pages.h"

#ifndef BELLCOTE_VERSION
#define BELLCOTE_VERSION "unknown"
#endif

namespace {

constexpr int EXIT_USAGE = 2;
// How long a door has to answer: it answers at once unless it is busy
// with a file the disk is slow to give.
constexpr std::chrono::milliseconds ANSWER_LIMIT{2000};

const char HELP[] =
    "bellcote-sysop shows the sysop the nodes of the board and the doors paging.\n"
    "\n"
    "Usage:\n"
    "  bellcote-sysop [--board PATH]            the board view, live in this terminal\n"
    "  bellcote-sysop --attach N [--board PATH] node N's door in this terminal\n"
    "  bellcote-sysop --once [--board PATH]     the board view once, as plain text\n"
    "  bellcote-sysop --web[=ADDRESS:PORT] [--users FILE] [--cert FILE --key FILE | --behind-proxy]\n"
    "                 [--origin URL] [--board PATH]\n"
    "                                           the board view in a web browser (127.0.0.1:8023)\n"
    "  bellcote-sysop --add-user NAME | --passwd NAME | --remove-user NAME [--users FILE]\n"
    "                                           who may log in to it (~/.config/bellcote/sysop-users)\n"
    "  bellcote-sysop --pages [--board PATH]    the page log: every page's events\n"
    "  bellcote-sysop --help | --version\n"
    "\n"
    "In the board view Up and Down choose a node and Enter attaches to its door:\n"
    "its screen is shown here and every key goes to it as a key of its own\n"
    "keyboard (F10 chats, ...; the door's keys are in man bellcote). Ctrl-] q\n"
    "or F12 leaves the door running and comes back; q quits. The terminal's\n"
    "bell rings with every ring of a door, and notify-send tells the desktop\n"
    "of a page where it is installed.\n"
    "\n"
    "--board PATH  the board: its data folder, its node status file or its node\n"
    "              folder; its nodes are listed from the node status file also\n"
    "              when no door runs. Without it every board with a door running.\n"
    "\n"
    "The page log is BELLCOTE_PAGE_LOG when it is set, else the one each running\n"
    "door names (PAGES.LOG beside the board's caller logs).\n"
    "\n"
    "The doors serve their consoles in BELLCOTE_SYSOP_DIR when it is set, else\n"
    "/run/bellcote, $XDG_RUNTIME_DIR/bellcote or /tmp/bellcote-<uid>; this\n"
    "program looks in each of them. The sysop's guide: man bellcote.\n";

int usage(const std::string& why) {
    std::cerr << "bellcote-sysop: " << why << "\n" << "Try bellcote-sysop --help.\n";
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (int code = 0; web::web_command(args, code)) return code;
    bool once = false, pages = false;
    std::string board;
    int attach = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help") {
            std::cout << HELP;
            return 0;
        }
        if (a == "--version") {
            std::cout << "bellcote-sysop " BELLCOTE_VERSION "\n";
            return 0;
        }
        if (a == "--once") {
            once = true;
        } else if (a == "--pages") {
            pages = true;
        } else if (a == "--attach") {
            if (i + 1 >= args.size()) return usage("--attach needs a node number");
            attach = std::atoi(args[++i].c_str());
            if (attach < 1 || attach > 65535) return usage("--attach needs a node number from 1 to 65535");
        } else if (a == "--board") {
            if (i + 1 >= args.size()) return usage("--board needs the board's folder or node status file");
            board = args[++i];
        } else {
            return usage("unknown option " + a);
        }
    }
    // A door that refuses this user says why; the sysop should hear it.
    std::vector<std::string> refusals;
    auto doors = [&] {
        std::vector<sysop::DoorSeen> found = sysop::find_doors(ANSWER_LIMIT, &refusals);
        for (const std::string& r : refusals) std::cerr << "bellcote-sysop: " << r << "\n";
        return found;
    };
    if (pages) {
        if (once || attach) return usage("--pages goes with --board alone");
        return sysop::print_pages(doors(), board);
    }
    if (!once) return sysop::run_live(board, attach);
    if (attach) return usage("--attach and --once do not go together");
    std::vector<sysop::Board> boards;
    std::string error;
    if (!sysop::gather_boards(doors(), board, boards, error)) {
        std::cerr << "bellcote-sysop: " << error << "\n";
        return 1;
    }
    std::cout << sysop::board_view_text(boards);
    return 0;
}
