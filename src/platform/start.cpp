// Brings the stand-in PC up for a real run: the process's arguments, the
// caller's lines, the sysop's terminal (or a screen in memory), the speaker's backend, and the
// signals that must give the terminal back.
#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/host/lines.h"
#include "platform/host/sound.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

void platform_start(int argc, char** argv) {
    host_set_args(argc, argv);
    host_install_signal_exits();
    lines_start();
    for (std::string& a : pf().host.args) a = dos_form_of_host_arg(a);
    // A caller on standard input and output: the local screen is shown on
    // the sysop's console, if one is named, else kept in memory.
    std::string console = dos_env("BELLCOTE_CONSOLE");
    if (lines_on_stdio()) terminal_open_console(console.c_str());
    else terminal_open();
    terminal_plan_way_out(lines_on_stdio());
    if (lines_on_stdio()) host_check_console(console);
    sound_open();
}

}  // namespace bc
