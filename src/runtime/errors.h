// Error reporting and the fatal exits.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_modes.h"
#include "runtime/text.h"

namespace bc {

// The door's exit codes.
constexpr int EXIT_RETURN = 0;  // every orderly return to the BBS
constexpr int EXIT_FATAL = 99;  // every fatal error

// Run-time fault codes raised by the door itself (runtime_error_text has
// the whole table).
enum RuntimeFault : std::uint16_t {
    FAULT_DISK_WRITE = 101,        // a text file's write that did not reach the disk
    FAULT_BAD_NUMBER = 106,        // a configuration number that is no number
    FAULT_DIVISION_BY_ZERO = 200,
    FAULT_RANGE_CHECK = 201,       // a 16-bit value out of its range
    FAULT_HEAP_OVERFLOW = 203,     // the program heap or an allocation ran out
    FAULT_BAD_POINTER = 204,       // a heap block freed that is not in use
};

// Appends the header line and " " + text to $door.err (skipped when it
// cannot be opened), and the reason line when one is noted; returns the
// header, and in `written` whether all of it reached the file.
Str255 error_log_append(const Str255& text, bool* written = nullptr);
// Notes the line that tells the sysop why the coming fatal exit happens:
// the host file and the host's reason that the last failed call left
// ("/srv/bbs/node1/USERS: no space left on device"); when the host said
// nothing, the file as named and `otherwise` (no line when that is empty).
// The fatal exit shows it after its text and logs it.
void note_failure_reason(std::string_view name, std::string_view otherwise);
// A warning that does not end the door: in $door.err and on the local screen.
void error_log_warning(std::string_view text);
[[noreturn]] void fatal_exit(std::string_view text);
// Work that a higher part must do on the fatal way out as well (a node
// record given back), registered when that part starts: run once, after
// the message is logged and before the port closes.
void on_fatal_exit(void (*hook)());
[[noreturn]] void error_exit(std::string_view text);
[[noreturn]] void cant_open_exit(std::uint16_t code);
std::int16_t open_or_exit(std::string_view name, DosAccess access, std::uint16_t code);
void name_for_handle(std::int16_t handle);
// "WRITE FAILURE, FN=... AX=written CX=asked" for the handle's file: a
// write that came up short, or one that was not made because the seek
// before it failed (written is then 65535, as after a DOS error).
[[noreturn]] void write_failure_exit(std::int16_t handle, std::uint16_t written, std::uint16_t asked);
void write_or_exit(std::int16_t handle, const void* buffer, std::uint16_t size);
// "READ FAILURE, FN=... B=size N=65535 P=position": a read of the handle's
// file that failed, or was not made because the seek before it failed.
[[noreturn]] void read_failure_exit(std::int16_t handle, std::uint16_t size, std::int32_t position);
void read_or_exit(std::int16_t handle, void* buffer, std::uint16_t size);
void read_record(std::string_view name, std::uint16_t n, void* buffer, std::uint16_t size);
void write_record_at(std::int16_t handle, std::uint16_t n, const void* buffer, std::uint16_t size);
void write_record(std::string_view name, std::uint16_t n, const void* buffer, std::uint16_t size);
void check_command_length(Str255& line);
void disconnect_warning(std::int16_t minutes);
void check_disconnect_warning();
void count_input_error(std::int16_t limit);
void debug_log_open();
void debug_log_close();
void exit_handler();
// Installs exit_handler for run-time faults (divide error, failed
// allocations) before any file is read.
void install_fault_handlers();
void break_handler();

Str128 runtime_error_text(std::int16_t code);

// An internal fault of the door: ends through the exit handler with
// "Runtime error: ..." and exit code EXIT_FATAL.
[[noreturn]] void runtime_fault(std::uint16_t code);

// Checked arithmetic for values whose range is behaviour.
std::int16_t checked_int16(std::int32_t value);
std::int32_t checked_div(std::int32_t a, std::int32_t b);

}  // namespace bc
