// The help text, kept in one table: each section is a heading and its
// lines. New options and keys get a line in the section they belong to.
#include "lifecycle/help.h"

#include <initializer_list>
#include <string_view>

namespace bc {

namespace {

#ifndef BELLCOTE_VERSION
#define BELLCOTE_VERSION "unknown"
#endif

struct HelpSection {
    const char* heading;
    std::initializer_list<const char*> lines;
};

const HelpSection HELP[] = {
    {"Usage",
     {
         "bellcote [--comN LINE]... CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]",
         "bellcote --dropfile DROP_FILE [--data DIR] [--line LINE] [--raw] CONFIG_FILE [MODE]",
         "bellcote --help | --version",
         "",
         "CONFIG_FILE  the door's configuration file (NONE: skip its driver line)",
         "SYSTEM_DIR   the node folder with PCBOARD.SYS, PCBOARD.DAT and the users file",
         "Paths are DOS paths (C:\\PCB\\NODE1, drives mapped by BELLCOTE_DRIVE_<L>)",
         "or host paths (/srv/bbs/node1), which get a drive of their own.",
     }},
    {"Modes (the first letter of the third word)",
     {
         "-      the default: time limit enforced, carrier loss logged, disconnect warnings",
         "N      as -, without the disconnect warnings",
         "R      no time limit, carrier loss not logged",
         "G      the logoff is logged as \"Automatically\"",
         "xG     a second letter G (-G, NG): no \"More:\" pauses",
         "LOCAL  as the last word: the sysop at the local keyboard, no caller",
     }},
    {"Hosts of today (a drop file instead of PCBOARD.SYS)",
     {
         "--dropfile FILE  DOOR32.SYS or DOOR.SYS: the caller is written into a node of the",
         "                 door's own in DIR (default BCDATA beside CONFIG_FILE), then paged",
         "--line LINE      the caller's line, over what the drop file says (DOOR.SYS hosts:",
         "                 --line stdio; a port the host opened: --line connect:127.0.0.1:PORT)",
         "                 Without it DOOR32.SYS names the line: comm type 2 its socket",
         "                 (--raw: no telnet; a handle that is no socket: standard input and",
         "                 output), 0 a local caller, 1 the serial device of BELLCOTE_SERIAL",
     }},
    {"Host lines (the caller's line of COM port N)",
     {
         "--comN LINE or BELLCOTE_COMN=LINE, LINE one of:",
         "  socket:FD[,raw]  stdio  connect:HOST:PORT  listen:HOST:PORT[,raw]  tty:DEVICE",
         "  and ,utf8 after any of them for a caller whose terminal speaks UTF-8",
     }},
    {"The sysop's keys (a second way in: Ctrl-] and the character after the key)",
     {
         "F2 2   lock the caller out      F3 3   printer flag      F4 4   page bell",
         "F5 5   shell                    F7 7   caller alarm      F8 8   throw the caller out",
         "F9 9   local display            F10 0  chat (ESC ends it)",
         "Up +   5 more minutes           Down - 5 minutes less    Home ?  the keys page",
         "PgUp < the areas page           PgDn > the details page",
         "Alt-I i input from a file  Alt-P p printer echo  Alt-F f debug log  Alt-B b memory",
         "Alt-X x exit after the call  Alt-N n sysop next  Alt-M m the node listing",
         "Shift-F1..F10 ! @ # $ % ^ & * ( )  the sysop macros of PCBOARD.DAT",
         "Ctrl-] Ctrl-] types one Ctrl-]. docs/console.md has the sequences decoded.",
     }},
    {"The configuration file (one value a line)",
     {
         "1  the serial driver: I or H first selects the built-in UART, else FOSSIL",
         "2  the highest ring allowed outside the restricted hours",
         "3  the restricted hours, HH:MM-HH:MM (empty: none)",
         "4  the highest ring allowed inside them (0: no paging then)",
         "5  the first tone of each ring, in hertz",
         "6  the second tone, in hertz",
         "7  the length of each tone, in milliseconds",
     }},
    {"Environment",
     {
         "BELLCOTE_DRIVE_<L>  the host folder of DOS drive L",
         "BELLCOTE_COM<N>     the host line of COM port N",
         "BELLCOTE_SERIAL     the serial device of a DOOR32.SYS serial caller",
         "BELLCOTE_CONSOLE    with the stdio line: the terminal that shows the sysop's screen",
         "BELLCOTE_SYSOP_DIR  where the door serves its console to bellcote-sysop",
         "BELLCOTE_SPEAKER    wav:FILE records the rings, bell rings the terminal bell",
         "BELLCOTE_PRINTER    a file that gets the printer copy",
         "QUODEBUG            ON: the debug log",
         "QUOTRNS             set: every message is shown in braces first",
         "RETRY_COUNT         tries of a blocked file access, 3 seconds apart (default 5)",
         "NOCD                set: a lost carrier is not noticed",
         "COMSPEC, SHELL      the shell for the sysop's shell key and for commands",
         "CAPFILE             the debug log's name",
     }},
    {"Exit codes",
     {
         "0   an orderly return to the BBS",
         "99  a fatal error: the message is in $door.err in the starting folder",
     }},
};

}  // namespace

std::string version_line() { return "Bellcote " BELLCOTE_VERSION " (door V1.7, framework 3.44 of 11-22-92)\n"; }

std::string help_text() {
    std::string s = "Bellcote pages the sysop for a caller of a PCBoard-compatible BBS.\n";
    for (const HelpSection& sec : HELP) {
        s += "\n";
        s += sec.heading;
        s += ":\n";
        for (const char* line : sec.lines) {
            std::string_view l(line);
            if (!l.empty()) s += "  ";
            s += l;
            s += "\n";
        }
    }
    s += "\nThe sysop's guide: docs/guide.md, or man bellcote.\n";
    return s;
}

std::string command_line_text(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--help") return help_text();
        if (a == "--version") return version_line();
    }
    return {};
}

}  // namespace bc
