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

#include "platform/host/host.h"

namespace bc {
LocalTime host_local_time() { return {}; }
std::int64_t host_monotonic_us() { return 0; }
void host_use_virtual_clock(const LocalTime&) {}
void host_use_real_clock() {}
bool host_virtual_clock() { return false; }
void host_advance_clock_us(std::int64_t) {}
int host_idle_add(int, IdleFn, IdleFn) { return 0; }
void host_idle_remove(int) {}
void host_at_exit(IdleFn) {}
void host_run_exit_hooks() {}
}  // namespace bc
