#include "runtime/shell_name.h"

#include "lifecycle/lifecycle_state.h"
#include "platform/platform.h"

namespace bc {

bool posix_shell_name(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const char* sh : {"sh", "bash", "dash", "ash", "ksh", "mksh", "pdksh", "zsh", "yash", "posh"})
        if (base == sh) return true;
    return false;
}

std::string command_shell() {
    const Str50& comspec = lifecycle_state().comspec;
    return posix_shell_name(comspec) ? comspec.str() : std::string("/bin/sh");
}

std::string sysop_shell() {
    const Str50& comspec = lifecycle_state().comspec;
    if (posix_shell_name(comspec)) return comspec.str();
    std::string shell = dos_env("SHELL");
    if (!shell.empty()) return shell;
    return "/bin/sh";
}

}  // namespace bc
