// What the sysop console reaches above it: the door's command runner,
// which the return to the BBS owns and registers at start-up
// (lifecycle_register_hooks); until it has, no command runs. And the
// sysop's chat opening and closing, for the paging door, which registers
// it when it runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bc {

struct ConsoleHooks {
    // A command of the sysop's answer table, with the caller's words as
    // its arguments.
    void (*run_command)(std::string_view text, const std::vector<std::string>& arguments) =
        [](std::string_view, const std::vector<std::string>&) {};
    // The sysop's chat with the caller opens (true) or has closed (false).
    void (*chat)(bool opens) = [](bool) {};
};

}  // namespace bc
