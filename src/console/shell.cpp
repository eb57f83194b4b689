// Shell to DOS: the sysop's own shell in the real terminal. The caller's
// line stays open meanwhile and what the caller types waits in the
// receive ring.
#include "console/shell.h"

#include "display/display_state.h"
#include "display/output.h"
#include "input/keys.h"
#include "lifecycle/lifecycle_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "runtime/shell_name.h"
#include "serial/port.h"

namespace bc {

namespace {

// Back to the directory the door started in; a failure is a run-time
// fault, as the door cannot find its files anywhere else.
void back_to_start_dir() {
    const Str50& dir = lifecycle_state().start_dir;
    if (dir.size() >= 2 && dir[1] == ':') {
        Regs d;
        d.set_ah(0x0E);
        char drive = dir[0];
        if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 32);
        d.set_dl(static_cast<std::uint8_t>(drive - 'A'));
        msdos(d);
    }
    char path[51] = {0};
    dir.view().copy(path, 50);
    Regs r;
    r.set_ah(0x3B);
    set_ds_dx(r, path);
    msdos(r);
    if (r.carry()) runtime_fault(r.ax);
}

}  // namespace

void shell_to_dos() {
    // The shell runs on the sysop's own terminal only: never where nobody
    // sees it, and never on the caller's line (standard input and output
    // on the stdio line).
    if (!host_sysop_terminal()) {
        con_write_line("F5: the shell runs only on the sysop's terminal, and this door has none "
                       "(BELLCOTE_CONSOLE names one).");
        return;
    }
    full_window();
    local_clear_screen();
    newline();
    newline();
    log_message("Sysop exited to DOS at @SYSTIME@", true);
    com_drain();
    con_write_line("");
    con_write_line("Type EXIT to return to " + lifecycle_state().door_name);

    std::string shell = sysop_shell();
    if (dos_exec_sysop_shell(shell) < 0) con_write_line("The shell " + shell + " could not be started.");

    back_to_start_dir();
    local_clear_screen();
    display_state().line_count = 1;
    newline();
    newline();
    log_message("Sysop back from DOS at @SYSTIME@", true);
    newline();
    request_redisplay();
}

}  // namespace bc
