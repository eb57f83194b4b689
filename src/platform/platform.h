// The stand-in PC: everything the door takes from DOS, the BIOS and the
// hardware. It is built of rooms: a room is one folder standing in for one
// part of the PC (dos/, bios/, video/, devices/, fossil/), with its own part
// of the platform record and its own tests; host/ is the room of the host
// backends behind them. The core above src/platform/ reaches the host only
// through the calls declared here and in the room headers they name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regs.h"

namespace bc {

struct Platform;

// The one platform instance of the run. Tests install a fresh one per test.
// Inline: every device access takes it, often per character.
namespace platform_detail {
extern Platform* installed;
Platform& first_use();
}  // namespace platform_detail
inline Platform& pf() {
    Platform* p = platform_detail::installed;
    if (p) [[likely]]
        return *p;
    return platform_detail::first_use();
}
void platform_install(Platform* p);

// ---- software interrupts -------------------------------------------------
// 10h video, 14h FOSSIL, 15h system services (multitasker probe), 16h
// keyboard, 17h printer, 1Ah clock, 21h DOS, FEh DoubleDOS. Unknown vectors
// leave the registers as they are.
void intr(std::uint8_t vector, Regs& r);
inline void msdos(Regs& r) { intr(0x21, r); }

// ---- far pointers ----------------------------------------------------------
// DS:DX, ES:BX, ES:DI point at the caller's buffers. A far pointer is made
// from a host pointer and resolved back by the platform; memory blocks of
// function 48h are real segments of the platform's conventional memory.
struct FarPtr {
    std::uint16_t seg = 0;
    std::uint16_t off = 0;
    bool is_null() const { return seg == 0 && off == 0; }
};
FarPtr far_ptr(const void* p);
void* far_resolve(FarPtr p);
inline void set_ds_dx(Regs& r, const void* p) { FarPtr f = far_ptr(p); r.ds = f.seg; r.dx = f.off; }
inline void set_es_bx(Regs& r, const void* p) { FarPtr f = far_ptr(p); r.es = f.seg; r.bx = f.off; }
inline void set_es_di(Regs& r, const void* p) { FarPtr f = far_ptr(p); r.es = f.seg; r.di = f.off; }

// ---- ports, the interrupt flag and the vector table -----------------------
std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);
void cpu_cli();           // disable interrupts
void cpu_sti();           // enable interrupts; pending device interrupts run here
bool cpu_interrupts_enabled();
using InterruptHandler = void (*)();
InterruptHandler get_vector(std::uint8_t vector);
// The stack position as SP gives it on the PC: the bytes of stack still
// free below the current frame (0 when the host does not tell).
std::uint32_t cpu_stack_pointer();
void set_vector(std::uint8_t vector, InterruptHandler handler);

// ---- the process ------------------------------------------------------------
// Brings the platform up for a real run (main calls it first): arguments,
// the sysop's terminal, the speaker, the signals.
void platform_start(int argc, char** argv);
// Writes text to standard output as it is, for the texts printed before
// the platform starts (--help, --version).
void host_print(std::string_view text);

// The program's arguments (without the program name) and its environment, as
// DOS gives them to a program: the PSP command line and the environment block.
const std::vector<std::string>& dos_args();
std::string dos_program_path();  // the full path of the program file
// Value of an environment variable; empty when unset. dos_env_set() tells
// whether it is set at all.
std::string dos_env(const std::string& name);
bool dos_env_set(const std::string& name);
// Changes with every change of the environment, for the values worked out
// from it and kept.
std::uint32_t dos_env_changes();

// Ends the process with the exit code (the exit hooks of the host run
// first). Tests install a hook that observes the code instead of ending the
// test program; the hook must not return (throw a test exception or
// longjmp out). If it returns, the process ends all the same.
[[noreturn]] void host_exit(int code);
using ExitHook = void (*)(int code);
void set_exit_hook(ExitHook hook);

// Runs a program and waits for it (int 21h function 4Bh in host form). The
// program is a DOS path (resolved like every file name) or, when no such
// file exists, a host command found on the host's PATH. The child inherits
// the door's terminal and runs in the current directory. Returns its exit
// code (128 + signal number when a signal ended it), -1 when it could not
// be started.
int dos_exec(const std::string& program, const std::vector<std::string>& args);
// The sysop's own shell (F5): run as dos_exec runs a program, but with its
// standard input, output and error on the terminal the local screen is
// drawn on, never the door's own (on the stdio line those are the
// caller's); a terminal that is not the door's controlling one becomes the
// shell's, or it gets none, so that /dev/tty never reaches the caller
// either. SHELL_NO_TERMINAL when the screen has no terminal: nothing runs.
constexpr int SHELL_NO_TERMINAL = -2;
int dos_exec_sysop_shell(const std::string& program);
// Whether the local screen is on a terminal the sysop sits at: the one a
// real run draws on (the tests' screen in memory stands for one unless a
// test says otherwise).
bool host_sysop_terminal();
// The host file that a DOS file name stands for (drive mapping, names
// matched without regard to case), for handing to a program that dos_exec
// runs; empty when no such file exists.
std::string dos_host_file(const std::string& dos_path);
// Whether two DOS file names stand for one host file: the same device and
// inode when both exist (links, drive mappings and letter case seen
// through); when neither exists yet, the same folder and the same name
// without regard to case, so that the first one made is the other.
bool dos_same_file(std::string_view a, std::string_view b);
// The name of a DOS file as the sysop knows it, for messages: a host path
// of the command line as it was given, and a file on a drive the door made
// for one as the host path below the folder as given; any other name as
// it is (a drive the sysop maps keeps its letter).
std::string dos_shown_path(std::string_view dos_path);
// The first two of the names (first < second) that dos_same_file takes for
// one file, each name resolved once; false when no two are.
bool dos_same_files(const std::vector<std::string_view>& names, std::size_t& first, std::size_t& second);
// For a message about a DOS path that is not there: the host path that was
// tried and the variable that maps its drive ("host path /srv/bbs/X.CFG,
// drive D: by BELLCOTE_DRIVE_D"). Empty when the path exists, and on a
// drive the door made (dos_shown_path names the host path then).
std::string dos_not_found_note(const std::string& dos_path);

// Why the last DOS call failed on the host: the host file it was
// about and the host's reason in words ("no space left on device",
// "read-only file system"). Both empty when that call did not fail on the
// host (it worked, or DOS itself refused it, as for a sharing violation).
struct HostFault {
    std::string path;
    std::string reason;
};
HostFault dos_host_fault();

// How the door writes a file, for dos_write_problem.
enum class WriteWay : std::uint8_t {
    in_place,  // records rewritten where they lie (the file must be there)
    append,    // lines added at its end; made when missing (none when its folder is)
    replace,   // a new file takes its place whole, made in its folder
};
// What stands in the way of writing the DOS file so, before anything is
// written: the file (or, for one that is made, its folder) must be
// writable for this process, and a file that grows or is made must find
// room for `room` more bytes on its file system. Empty when nothing does;
// else the host file and the reason, as dos_host_fault() gives them.
HostFault dos_write_problem(std::string_view dos_path, WriteWay way, std::uint32_t room);

// Removes what replacing the DOS file left behind when a door was killed
// between writing the new file and putting it in place: files of the
// replacement's own name pattern in the file's folder whose writing
// process is gone and which nobody holds (another door's, still being
// written, is never touched). Returns how many went.
int dos_remove_leftovers(std::string_view dos_file);

// Claims the node folder, the folder of the DOS file named, for this run
// of the door: a marker file of its own there, held for the life of the
// process, so that it goes with the process however that ends. Returns 0
// when this process holds it now (or the folder cannot take the marker),
// else the process id of the door that holds it (-1 when that is unknown).
int host_claim_node(const std::string& dos_file);

// A run without a caller (LOCAL, or a local log-on) waits on the sysop's
// keyboard alone. When the screen is kept in memory (standard output is no
// terminal) the controlling terminal becomes the sysop's; without one the
// run is refused at once, with one line on standard error and the fatal
// exit code. Does nothing in tests, or when the screen is on a terminal.
void host_need_sysop_terminal();

// Last words that must not be lost with the screen (the usage text, a
// fatal exit): from now on what the local screen shows goes to standard
// error as well, where that is not the sysop's terminal or the caller's
// line. The terminal itself gets the screen's last lines when the door ends.
void host_also_to_stderr();
// A fatal exit's log file (a DOS name): its host path is named at the end.
void host_note_error_log(std::string_view dos_name);

// ---- the sysop's seats ----------------------------------------------------
// The local screen and keyboard are served on a Unix-domain socket as well,
// to the sysop's terminals elsewhere (bellcote-sysop), each one more seat
// at this PC: what a seat types is a local key. The board is the host or
// DOS path of the board's node status file, or of its data folder when it
// has none; the node its number. Only a real run serves (not the tests);
// a folder or socket that cannot be used is noted in the door's log and
// nothing is served. The page's events go to the page log as well
// (BELLCOTE_PAGE_LOG, else PAGES.LOG in the folder of the caller log, a
// DOS name, or of the node when there is none) and to the sysop's
// notifier (BELLCOTE_NOTIFY), in tests too.
void host_serve_console(const std::string& board_path, int node, std::string_view board_name,
                        std::string_view caller_log);

// What the paging door is doing, for the seats: one list of events, in
// the order they happen.
enum class PageEvent : std::uint8_t {
    none = 0,
    page = 1,      // the ringing starts
    answered = 2,  // the sysop's key ends it
    missed = 3,    // the ring limit passed with no answer
    gave_up = 4,   // the caller's key, or an empty reason
    hung_up = 5,   // the caller's line went away
    time_out = 6,  // the caller's time is up, or the call must end
};
std::string_view page_event_name(PageEvent e);
// How a page was answered: at the machine's own keyboard or at a seat.
enum class PageHow : std::uint8_t { none = 0, keyboard = 1, seat = 2 };
std::string_view page_how_name(PageHow h);
struct PageStatus {
    bool paging = false;
    PageEvent event = PageEvent::none;
    std::string caller, city, reason;  // CP437, as the door has them
};
// The paging door's one call: the seats learn it at once (since when the
// caller waits is taken from the first call that says paging), and each
// event but none is logged and, for page, answered and missed, told to the
// notifier. How an answer came is who typed the key that made it: the key
// waiting first, else the last key taken (the chat key).
void host_page_status(const PageStatus& status);

// The door's log for the platform's notes (host_note): the door registers
// it once it knows its log.
using HostNoteFn = void (*)(std::string_view text);
void host_set_note_hook(HostNoteFn fn);
// What went wrong while the PC came up and did not stop it (a sysop's
// console that cannot be used), for the door to log; empty when nothing.
std::string host_start_warning();

// The BBS ends a call with SIGHUP (the caller hung up) and SIGTERM. Once
// the door asks for it, these only set a flag that the door polls and
// winds the call down on; before that they end the process as any fatal
// signal does.
void host_catch_end_signals();
// The signal that asked the door to end (SIGHUP or SIGTERM); 0 when none.
int host_end_signal();

// The caller's line on COM channel 1..8: the host line that BELLCOTE_COM<n>
// or the option --com<n> names. Without one, line_missing_message tells
// the sysop what to set (or why the named line could not be opened).
bool line_configured(int channel);
std::string line_missing_message(int channel);

// Gives the processor away: draws a changed screen and sends held output,
// then sleeps until the next thing that is due (input on the keyboard or a
// line, a signal, a deadline, the next second of the clock), or moves the
// virtual clock in tests.
void host_idle();
// The next host_idle waits at most ms milliseconds (at least one): a wait
// that knows when it ends does not oversleep it.
void host_idle_hint_ms(std::int32_t ms);

// One pass of a busy wait on the tick count (the 3-second pause of the
// file access): held output goes out (so a line written before the pause is
// seen during it), then on the real clock it sleeps until the next tick, so
// that the wait costs no processor; on the virtual clock it moves the clock
// on by a millisecond so that the wait ends.
void host_spin();

}  // namespace bc
