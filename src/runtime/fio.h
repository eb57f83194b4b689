// DOS file access with sharing, retries and one failure line per failure.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_modes.h"
#include "platform/regs.h"
#include "runtime/text.h"

namespace bc {

enum FioOp : std::uint8_t {
    FIO_OPEN = 0, FIO_CREAT, FIO_CLOSE, FIO_TIMES, FIO_READ,
    FIO_WRITE, FIO_RSEEK, FIO_LSEEK, FIO_LOCK, FIO_UNLCK,
};
const char* fio_op_name(FioOp op);

// Seek methods.
constexpr std::uint8_t SEEK_FROM_START = 0;
constexpr std::uint8_t SEEK_FROM_CURRENT = 1;
constexpr std::uint8_t SEEK_FROM_END = 2;

// Reads RETRY_COUNT once at start-up.
void fio_init_retry_count();

// Opens in the deny-none sharing mode (on DOS 3 and later).
std::int16_t fio_open(std::string_view name, DosAccess access);
std::int16_t fio_create(std::string_view name);
// Creates the file only when there is none: -1 without a word when it
// exists already (another process may just have made it).
std::int16_t fio_create_new(std::string_view name);
// A new file that is to take the place of `name` whole: written, then
// committed, it replaces the file in one step (a reader or a kill never
// meets a part of it), keeping what the file's owner gave it; closed
// without a commit, it is gone. Failures are reported as fio_create's.
std::int16_t fio_create_replacement(std::string_view name);
// Flushes the file to the disk; a replacement then takes its file's
// place. Silent; false on failure (a replacement is then gone).
bool fio_commit(std::int16_t handle);
void fio_close(std::int16_t handle);
std::int16_t fio_read(std::int16_t handle, void* buffer, std::uint16_t count);
void fio_write(std::int16_t handle, const void* buffer, std::uint16_t count);
// Seeks report a failure and return false; a write after a failed seek
// would land wherever the file happens to stand.
bool fio_lseek(std::int16_t handle, std::int32_t offset, std::uint8_t method);
bool fio_rseek(std::int16_t handle, std::uint16_t record, std::uint16_t size, std::uint8_t method);
std::int32_t fio_tell();
// False when a seek on the way failed: the position is then unknown.
bool fio_seek_eof(std::int16_t handle);
void fio_delete(std::string_view name);
bool fio_exists(std::string_view name);
// Makes a folder (silent); true when it is there afterwards.
bool fio_make_dir(std::string_view name);
bool fio_lock(std::int16_t handle, std::int32_t offset, std::uint16_t length);
void fio_unlock(std::int16_t handle, std::int32_t offset, std::uint16_t length);
// The file's modification date and time in DOS form; false (reported) on failure.
bool fio_file_time(std::int16_t handle, std::uint16_t& date, std::uint16_t& time);

// Reports a failure of the last call (carry set) under the operation name:
// the line on debug_output and the 3-second pause; AX becomes -1.
void fio_report(FioOp op);

// Sets fio_name from a caller's text (cut, trailing control characters and
// blanks removed) and points DS:DX at it; false when nothing is left.
bool fio_prepare_name(std::string_view name);

// Writes one line to debug_output (the local console or the debug log).
void debug_output_line(std::string_view text);

}  // namespace bc
