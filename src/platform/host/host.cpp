// Placeholder until the host room is built.
#include <cstdlib>

#include "platform/platform.h"

namespace bc {
namespace {
std::vector<std::string> g_args;
ExitHook g_hook = nullptr;
}  // namespace
const std::vector<std::string>& dos_args() { return g_args; }
std::string dos_program_path() { return {}; }
std::string dos_env(const std::string& name) { const char* v = std::getenv(name.c_str()); return v ? v : ""; }
bool dos_env_set(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }
void set_exit_hook(ExitHook hook) { g_hook = hook; }
[[noreturn]] void host_exit(int code) {
    if (g_hook) g_hook(code);
    std::exit(code);
}
void host_idle() {}
}  // namespace bc
