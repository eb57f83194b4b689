#include "runtime/errors.h"

#include <new>

#include "display/display_state.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/fio.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"
#include "runtime/textfile.h"
#include "runtime/util.h"

namespace bc {

namespace {

struct FaultText {
    std::int16_t code;
    const char* text;
};

const FaultText FAULT_TEXTS[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {8, "Not enough memory"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
    {208, "Overlay Manager not initialized"},
    {209, "Error accessing overlay"},
};

// The output path and the guards above, as registered at start-up.
const RuntimeHooks& up() { return runtime_state().hooks; }

Text<4> hex_word(std::uintptr_t v) { return hex4(static_cast<std::uint16_t>(v & 0xFFFF)); }

void exit_delay() {
    con_write("(15 second delay) Press (Enter): \x07\x07");
    for (int i = 0; i < 150; ++i)
        if (!local_key_pressed()) delay_ms(100);
}

// The divide-error interrupt: a division by zero of the door itself.
void divide_error() { runtime_fault(FAULT_DIVISION_BY_ZERO); }

void on_new_failure() { runtime_fault(FAULT_HEAP_OVERFLOW); }

}  // namespace

Str128 runtime_error_text(std::int16_t code) {
    const char* category = "UNKNOWN";
    if (code >= 1 && code <= 99)
        category = "DOS";
    else if (code >= 100 && code <= 149)
        category = "I/O";
    else if (code >= 150 && code <= 199)
        category = "CRITICAL";
    else if (code >= 200 && code <= 249)
        category = "FATAL";
    Str128 description = int_to_text(code);
    for (const FaultText& f : FAULT_TEXTS)
        if (f.code == code) description = f.text;
    return Text<10>(category) + ": " + description;
}

// Each text is expanded once: the caller log line expands the message
// itself, and the door's name (from the command line) is no macro.
// What is not known yet (the node before PCBOARD.DAT is read, the caller
// before PCBOARD.SYS) is left out of the header, not shown as a macro.
Str255 error_log_append(const Str255& text, bool* written) {
    Str255 header = "@SYSDATE@ @SYSTIME@ ";
    if (!heap_text(pcbfiles_state().cfg.node_text).empty()) header += "($NODE$) ";
    if (!pcbfiles_state().user_name.empty()) header += "@USER@ ";
    header += "in ";
    up().expand_macros(header);
    header += lifecycle_state().door_name + " " + lifecycle_state().version_text;
    const Str255& reason = runtime_state().err.reason_line;
    TextFile log;
    assign_text(log, "$door.err");
    bool ok = tf_append(log) == 0;
    if (ok) {
        tf_write_line(log, header);
        tf_write_line(log, " " + text);
        if (!reason.empty()) tf_write_line(log, " " + reason);
        tf_close(log);
        ok = !log.write_failed;
    }
    if (written) *written = ok;
    return header;
}

void note_failure_reason(std::string_view name, std::string_view otherwise) {
    const FioState& f = runtime_state().fio;
    Str255& line = runtime_state().err.reason_line;
    if (!f.fault_reason.empty())
        line = (f.fault_path.empty() ? Str255(name) : f.fault_path) + ": " + f.fault_reason;
    else if (!otherwise.empty())
        line = Str255(name) + ": " + Str255(otherwise);
}

void error_log_warning(std::string_view text) {
    Str255 t(text);
    error_log_append(t);
    con_write_line(t);
}

[[noreturn]] void fatal_exit(std::string_view text_in) {
    // A fault inside the fatal path must not start it again.
    if (runtime_state().err.in_fatal) host_exit(EXIT_FATAL);
    runtime_state().err.in_fatal = true;

    Str255 text(text_in);
    up().expand_macros(text);
    bool logged = false;
    Str255 header = error_log_append(text, &logged);
    host_also_to_stderr();
    // Only a log that holds the error is named as the place to find it.
    if (logged) host_note_error_log("$door.err");
    up().newline();
    con_write_line(header);
    // The sysop sees the reason also where the output path shows nothing
    // yet (a fault before PCBOARD.SYS is read), and then what explains it.
    if (!up().shown_locally()) con_write_line(text);
    up().log_message(text_in, true);
    if (!runtime_state().err.reason_line.empty()) con_write_line(runtime_state().err.reason_line);
    con_write_line("");
    if (!pcbfiles_state().local_mode) up().display_translated_line("Fatal Error!  Returning to system...");
    if (void (*hook)() = runtime_state().err.on_fatal) {
        runtime_state().err.on_fatal = nullptr;
        hook();
    }
    up().com_close();
    debug_log_close();
    exit_delay();
    host_exit(EXIT_FATAL);
}

void on_fatal_exit(void (*hook)()) { runtime_state().err.on_fatal = hook; }

[[noreturn]] void error_exit(std::string_view text) {
    con_write("\x07\x07\r\n");
    Str128 t(text);
    fatal_exit("Error: " + t);
}

[[noreturn]] void cant_open_exit(std::uint16_t code) {
    display_state().p3 = dos_shown_path(runtime_state().fio.fio_name.view());
    display_state().p5w = code;
    // On the host the name alone rarely tells the sysop what is wrong: the
    // error goes on with where it was looked for and what maps its drive,
    // or, for a file that is there, why the host refused it.
    std::string note = dos_not_found_note(runtime_state().fio.fio_name.str());
    if (!note.empty()) runtime_state().err.reason_line = "(" + note + ")";
    else note_failure_reason(runtime_state().fio.fio_name, "");
    error_exit("[$5W$] Can't open: $3$");
}

std::int16_t open_or_exit(std::string_view name, DosAccess access, std::uint16_t code) {
    std::int16_t h = fio_open(name, access);
    if (h == -1) cant_open_exit(code);
    return h;
}

void name_for_handle(std::int16_t handle) {
    FioState& f = runtime_state().fio;
    if (handle >= 2 && handle <= 10) f.fio_name = f.fio_handle_names[handle - 2];
    display_state().p4 = dos_shown_path(f.fio_name.view());
}

[[noreturn]] void write_failure_exit(std::int16_t handle, std::uint16_t written, std::uint16_t asked) {
    name_for_handle(handle);
    note_failure_reason(runtime_state().fio.fio_name, "");
    display_state().p5w = written;
    display_state().p6w = asked;
    error_exit("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

void write_or_exit(std::int16_t handle, const void* buffer, std::uint16_t size) {
    fio_write(handle, buffer, size);
    FioState& f = runtime_state().fio;
    if (f.fio_short_write) write_failure_exit(handle, f.fio_regs.ax, f.fio_regs.cx);
}

void read_or_exit(std::int16_t handle, void* buffer, std::uint16_t size) {
    display_state().p7l = fio_tell();
    std::int16_t n = fio_read(handle, buffer, size);
    if (n != static_cast<std::int16_t>(size)) {
        name_for_handle(handle);
        display_state().p5w = size;
        display_state().p6w = static_cast<std::uint16_t>(n);
        error_exit("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
    }
}

[[noreturn]] void read_failure_exit(std::int16_t handle, std::uint16_t size, std::int32_t position) {
    name_for_handle(handle);
    note_failure_reason(runtime_state().fio.fio_name, "");
    display_state().p5w = size;
    display_state().p6w = 0xFFFF;
    display_state().p7l = position;
    error_exit("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
}

namespace {

// A seek before reading or writing record n failed: the door ends as the
// read or the write would fail, before anything is read or written in the
// wrong place.
[[noreturn]] void seek_failure_exit(std::int16_t handle, std::uint16_t n, std::uint16_t size, bool writing) {
    if (writing) write_failure_exit(handle, runtime_state().fio.fio_regs.ax, size);
    read_failure_exit(handle, size, static_cast<std::int32_t>(std::uint32_t{n} * size));
}

// Record n may be the one after the last (a write appends it, a read
// fails on it); beyond that the door ends with the message. Then the file
// stands at record n.
void seek_record(std::int16_t handle, std::uint16_t n, std::uint16_t size, bool writing) {
    if (!fio_lseek(handle, 0, SEEK_FROM_END)) seek_failure_exit(handle, n, size, writing);
    std::int32_t records = checked_div(fio_tell(), size);
    if (n > records) {
        name_for_handle(handle);
        display_state().p5w = n;
        display_state().p6w = static_cast<std::uint16_t>(records);
        error_exit(writing ? "ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$"
                           : "ATTEMPTED READ BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    }
    if (!fio_rseek(handle, n, size, SEEK_FROM_START)) seek_failure_exit(handle, n, size, writing);
}

}  // namespace

void read_record(std::string_view name, std::uint16_t n, void* buffer, std::uint16_t size) {
    Text<64> file(name);
    std::int16_t h = open_or_exit(file, DosAccess::read, 9999);
    seek_record(h, n, size, false);
    read_or_exit(h, buffer, size);
    fio_close(h);
}

void write_record_at(std::int16_t handle, std::uint16_t n, const void* buffer, std::uint16_t size) {
    seek_record(handle, n, size, true);
    write_or_exit(handle, buffer, size);
}

void write_record(std::string_view name, std::uint16_t n, const void* buffer, std::uint16_t size) {
    Text<64> file(name);
    std::int16_t h = open_or_exit(file, DosAccess::read_write, 9998);
    write_record_at(h, n, buffer, size);
    fio_close(h);
}

void check_command_length(Str255& line) {
    if (line.size() < 126) return;
    up().log_message("WARNING: COMMAND LINE TOO LONG!", true);
    // The line holds the caller's data: shown as it is.
    display_state().p2 = line;
    up().log_message("$2$", true);
    up().log_message("PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES.", true);
    line.clear();
}

void disconnect_warning(std::int16_t minutes) {
    display_state().p5w = static_cast<std::uint16_t>(minutes < 0 ? 0 : minutes);
    up().display("$RED$Warning: Automatic disconnect in ($5W$) minute");
    up().display_line(minutes == 1 ? "! " : "s! ");
}

void check_disconnect_warning() {
    std::int16_t m = up().minutes_left();
    if (m == runtime_state().err.last_warned_minutes || lifecycle_state().mode_letter != '-') return;
    runtime_state().err.last_warned_minutes = m;
    if (m >= 5) return;
    up().erase_line(0);
    disconnect_warning(m);
    up().beep();
    up().request_redisplay();
}

void count_input_error(std::int16_t limit) {
    if (limit < 1) {
        runtime_state().err.input_error_count = 0;
        return;
    }
    runtime_state().err.input_error_count = static_cast<std::int16_t>(runtime_state().err.input_error_count + 1);
    if (runtime_state().err.input_error_count >= limit) {
        up().newline();
        up().log_message("Excessive Input Errors!", true);
        input_state().forced_logoff = true;
    }
}

void debug_log_open() {
    TextFile& log = runtime_state().err.debug_log;
    assign_text(log, pcbfiles_state().debug_log_name);
    bool ok = tf_append(log) == 0;
    display_state().debug_on = ok;
    lifecycle_state().debug_requested = ok;
    runtime_state().fio.debug_output = ok ? &log : nullptr;
}

void debug_log_close() {
    if (!display_state().debug_on) return;
    tf_close(runtime_state().err.debug_log);
    display_state().debug_on = false;
    lifecycle_state().debug_requested = false;
    runtime_state().fio.debug_output = nullptr;
}

Str128 fault_message(const ErrorState& e) {
    return "Runtime error: " + runtime_error_text(static_cast<std::int16_t>(e.fault_code)) + " PC=" +
           hex_word(e.fault_address >> 16) + ":" + hex_word(e.fault_address);
}

void exit_handler() {
    ErrorState& e = runtime_state().err;
    if (!e.exit_handler_installed) return;
    e.exit_handler_installed = false;  // runs at most once
    if (e.fault_code == 0) return;
    Str128 text = fault_message(e);
    e.fault_code = 0;
    e.fault_address = 0;
    fatal_exit(text);
}

void break_handler() {}

[[noreturn]] void runtime_fault(std::uint16_t code) {
    ErrorState& e = runtime_state().err;
    e.fault_code = code;
    e.fault_address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    if (e.exit_handler_installed) exit_handler();
    // Before the handler is installed the fault still ends the run, with
    // the fatal path's code.
    con_write_line(fault_message(e));
    host_exit(EXIT_FATAL);
}

void install_fault_handlers() {
    runtime_state().err.exit_handler_installed = true;
    set_vector(0x00, divide_error);
    std::set_new_handler(on_new_failure);
}

std::int16_t checked_int16(std::int32_t value) {
    if (value < -32768 || value > 32767) runtime_fault(FAULT_RANGE_CHECK);
    return static_cast<std::int16_t>(value);
}

std::int32_t checked_div(std::int32_t a, std::int32_t b) {
    if (b == 0) runtime_fault(FAULT_DIVISION_BY_ZERO);
    return a / b;
}

}  // namespace bc
