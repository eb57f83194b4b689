// The return to the BBS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bc {

[[noreturn]] void close_door();
void logoff_processing();
void logoff_lines(std::int32_t minutes);
void run_command(std::string_view text);
// The same with `arguments` behind the command, each one quoted argument
// whatever it holds: caller's words, never shell syntax.
void run_command(std::string_view text, const std::vector<std::string>& arguments);

}  // namespace bc
