// A sysop's console named by BELLCOTE_CONSOLE that cannot be used: the door
// runs as without it, and the sysop learns why.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

std::string why_not(const std::string& device) {
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    bool tty = ::isatty(fd) != 0;
    ::close(fd);
    if (!tty) return "not a terminal";
    return "its terminal type cannot be drawn (TERM=" + dos_env("TERM") + ")";
}

}  // namespace

void host_check_console(const std::string& device) {
    const TerminalState& t = pf().term;
    if (device.empty() || t.curses) return;
    std::string text = "BELLCOTE_CONSOLE=" + device + " cannot be used: " + why_not(device) +
                       "; the sysop's screen is kept in memory";
    pf().host.start_warning = text;
    if (t.stderr_may_copy) {
        std::string line = "bellcote: " + text + "\n";
        (void)!::write(2, line.data(), line.size());
    }
}

std::string host_start_warning() { return pf().host.start_warning; }

}  // namespace bc
