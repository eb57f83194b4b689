// The command interpreter of this host: a POSIX shell, for the door's
// commands and for the sysop.
#pragma once

#include <string>
#include <string_view>

namespace bc {

// True when the path names a POSIX shell.
bool posix_shell_name(std::string_view path);
// The shell that runs the door's commands: COMSPEC when it names a POSIX
// shell, else /bin/sh.
std::string command_shell();
// The shell the sysop gets: COMSPEC when it names a POSIX shell, else the
// login shell of SHELL, else /bin/sh.
std::string sysop_shell();

}  // namespace bc
