// Brings the stand-in PC up for a real run: the process's arguments, the
// sysop's terminal (or a screen in memory), the speaker's backend, and the
// signals that must give the terminal back.
#include "platform/host/host.h"
#include "platform/host/sound.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"

namespace bc {

void platform_start(int argc, char** argv) {
    host_set_args(argc, argv);
    host_install_signal_exits();
    terminal_open();
    sound_open();
}

}  // namespace bc
