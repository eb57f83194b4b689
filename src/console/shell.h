// The sysop's shell, run from the console while the caller waits.
#pragma once

#include <string>

namespace bc {

void shell_to_dos();
// The shell the sysop gets: COMSPEC when it names a POSIX shell, else the
// login shell of SHELL, else /bin/sh.
std::string sysop_shell();

}  // namespace bc
