// The texts of --help and --version, printed before the door starts.
#pragma once

#include <string>
#include <vector>

namespace bc {

// The version line: the program's release and the framework's version.
std::string version_line();

// The whole help: the command line, the modes, the configuration lines,
// the environment and the exit codes.
std::string help_text();

// The text to print when the arguments ask for help (--help) or the
// version (--version); empty when they do not.
std::string command_line_text(const std::vector<std::string>& args);

}  // namespace bc
