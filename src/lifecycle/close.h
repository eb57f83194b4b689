// The return to the BBS.
#pragma once

#include <cstdint>
#include <string_view>

namespace bc {

[[noreturn]] void close_door();
void logoff_processing();
void logoff_lines(std::int32_t minutes);
void run_command(std::string_view text);
// True when the path names a POSIX shell, the command interpreter of
// this host.
bool posix_shell_name(std::string_view path);

}  // namespace bc
