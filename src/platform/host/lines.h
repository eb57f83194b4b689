// The host lines the BBS hands the door, by name:
//   socket:<fd>             a connected TCP socket (telnet unless ,raw)
//   stdio                   standard input and output (raw while the door runs)
//   connect:<host>:<port>   a TCP port the BBS opened for the door (raw bytes)
//   listen:<host>:<port>    waits for one telnet caller (,raw: no telnet)
//   tty:<device>            a serial device: DCD, CTS and DTR are the modem's
// and ",utf8" after any of them for a caller whose terminal speaks UTF-8.
// Channel n gets the line of the option --com<n> NAME (before the door's
// own arguments, which is taken off them) or of BELLCOTE_COM<n>.
#pragma once

#include <memory>
#include <string>

#include "platform/host/line.h"

namespace bc {

// Opens the line a name describes; nullptr and the reason in error when it
// cannot. listen: waits here for the caller.
std::unique_ptr<HostLine> line_open(const std::string& name, std::string& error);

// The pieces of a name: kind, what follows the colon, and the options.
struct LineName {
    std::string kind;
    std::string target;
    bool raw = false;
    bool utf8 = false;
};
// False (and error set) for a name that is not one of the forms above.
bool line_parse(const std::string& name, LineName& out, std::string& error);

// stdio, and tty: with the descriptors given (tests pass a pseudo-terminal).
std::unique_ptr<HostLine> stdio_line(int in_fd, int out_fd, bool utf8);
std::unique_ptr<HostLine> tty_line(const std::string& device, bool utf8, std::string& error);

// The line a drop file names for channel 1 (--dropfile PATH): DOOR32.SYS's
// comm type and handle ("socket:N", ",raw" with --raw; "stdio" for a handle
// that is no socket; "tty:" of BELLCOTE_SERIAL for a serial caller); empty
// for a local caller or a file that names none (error then says why).
std::string dropfile_line(const std::string& path, bool raw, std::string& error);

// Real runs: takes the --com<n> options off the arguments, opens the line
// of every channel that has a name and attaches it; a line that cannot be
// opened is remembered with its reason for line_missing_message.
void lines_start();
// A channel's line is the caller on standard input and output: the local
// screen must not be drawn there.
bool lines_on_stdio();

// The idle wait watches the attached lines (line_attach calls it).
void lines_watch();
// Hands every line's held output to the host now, without waiting: the
// sysop's screen is drawn after the caller's echo, not before it.
void lines_send_held();

}  // namespace bc
