// DOS file access through one register block, with retries, one failure
// line per failure and a 3-second pause after it.
#include "runtime/fio.h"

#include <string>

#include "platform/platform.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"
#include "runtime/textfile.h"

namespace bc {

namespace {

Regs& regs() { return runtime_state().fio.fio_regs; }

const char* const OP_NAMES[10] = {"OPEN", "CREAT", "CLOSE", "TIMES", "READ",
                                  "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK"};

std::int16_t as_int(std::uint16_t w) { return static_cast<std::int16_t>(w); }

void record_handle_name(std::int16_t handle) {
    if (handle >= 2 && handle <= 10) runtime_state().fio.fio_handle_names[handle - 2] = runtime_state().fio.fio_name;
}

// Milliseconds since midnight on the BIOS tick count, as the pause reads it.
std::uint32_t tick_ms() {
    Regs r;
    intr(0x1A, r);
    std::uint32_t ticks = (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
    return ticks * 55u;
}

// Busy-waits 3000 ms on the tick count; a clock that goes back (midnight)
// ends the wait early.
void pause_3s() {
    std::uint32_t start = tick_ms();
    for (;;) {
        std::uint32_t now = tick_ms();
        if (now > start + 3000u || now < start) return;
        host_spin();
    }
}

// Takes the host's reason for the call that just failed, before anything
// else touches the files.
// An open's or a create's failure is its own: nothing of an earlier
// call's reason stays for it.
void forget_host_fault() {
    FioState& f = runtime_state().fio;
    f.fault_path.clear();
    f.fault_reason.clear();
}

void keep_host_fault() {
    FioState& f = runtime_state().fio;
    HostFault h = dos_host_fault();
    f.fault_path = h.path;
    f.fault_reason = h.reason;
}

void set_offset(Regs& r, std::uint32_t offset) {
    r.cx = static_cast<std::uint16_t>(offset >> 16);
    r.dx = static_cast<std::uint16_t>(offset & 0xFFFF);
}

}  // namespace

const char* fio_op_name(FioOp op) { return op <= FIO_UNLCK ? OP_NAMES[op] : ""; }

void fio_init_retry_count() {
    std::string v = dos_env("RETRY_COUNT");
    std::size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    bool hex = i < v.size() && v[i] == '$';
    if (hex) ++i;
    std::int64_t n = 0;
    bool ok = i < v.size();
    for (; ok && i < v.size(); ++i) {
        char c = v[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else { ok = false; break; }
        n = n * (hex ? 16 : 10) + d;
        if (n > 0xFFFF) ok = false;
    }
    std::int16_t count = 5;
    if (ok) {
        if (hex) {
            // Hexadecimal is a 16-bit pattern: $FFFF is -1.
            auto w = static_cast<std::uint16_t>(n);
            count = static_cast<std::int16_t>(neg ? -w : w);
        } else if (neg ? n <= 32768 : n <= 32767) {
            count = static_cast<std::int16_t>(neg ? -n : n);
        }
        // Out of range decimal keeps the default.
    }
    if (count == 0) count = 5;
    runtime_state().fio.retry_count = count;
}

bool fio_prepare_name(std::string_view name) {
    FioState& f = runtime_state().fio;
    if (name.size() > 64) name = name.substr(0, 64);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.remove_suffix(1);
    f.fio_name = name;
    set_ds_dx(f.fio_regs, f.fio_name.c_str());
    return !f.fio_name.empty();
}

void debug_output_line(std::string_view text) {
    FioState& f = runtime_state().fio;
    // A failure while writing the line would report itself again.
    if (f.in_debug_output) return;
    f.in_debug_output = true;
    if (f.debug_output) tf_write_line(*f.debug_output, text);
    else con_write_line(text);
    f.in_debug_output = false;
}

void fio_report(FioOp op) {
    FioState& f = runtime_state().fio;
    f.fio_last_error = f.fio_regs.ax;
    if (!f.fio_regs.carry()) return;
    Str255 line;
    switch (f.fio_last_error) {
    case 2: line = "FILE NOT FOUND"; break;
    case 3: line = "DIR NOT FOUND"; break;
    case 5: line = "ACCESS DENIED"; break;
    default: line = std::to_string(f.fio_last_error); break;
    }
    line = " DOS error [" + line + "] on file [" + Str255(dos_shown_path(f.fio_name.view())) + "] during [" +
           fio_op_name(op) + "]";
    // The line may go to the debug log through this same file access: what
    // its writing does (or fails to do) must not touch the failed call's state.
    Regs saved_regs = f.fio_regs;
    std::uint16_t saved_error = f.fio_last_error;
    bool saved_short = f.fio_short_write;
    Str255 saved_path = f.fault_path;
    Text<80> saved_reason = f.fault_reason;
    debug_output_line(line);
    f.fio_regs = saved_regs;
    f.fio_last_error = saved_error;
    f.fio_short_write = saved_short;
    f.fault_path = saved_path;
    f.fault_reason = saved_reason;
    f.fio_regs.ax = 0xFFFF;
    pause_3s();
}

std::int16_t fio_open(std::string_view name, DosAccess access) {
    FioState& f = runtime_state().fio;
    Regs& r = f.fio_regs;
    f.fio_name = name.substr(0, 64);
    forget_host_fault();
    std::int16_t result = -1;
    if (f.retry_count < 1) return -1;
    Regs v;
    v.ax = 0x3000;
    msdos(v);
    bool sharing = v.al() >= 3;
    for (std::int16_t attempt = 1; attempt <= f.retry_count; ++attempt) {
        std::uint8_t mode = sharing ? dos_open_mode(access, DosShare::deny_none) : static_cast<std::uint8_t>(access);
        r.ax = static_cast<std::uint16_t>(0x3D00 + mode);
        if (!fio_prepare_name(name)) return -1;
        msdos(r);
        if (!r.carry()) {
            result = as_int(r.ax);
            record_handle_name(result);
            return result;
        }
        keep_host_fault();
        if (r.ax == 2) return -1;
        fio_report(FIO_OPEN);
        if (f.fio_last_error == 3) break;
    }
    return result;
}

namespace {

std::int16_t create_with(std::string_view name, std::uint16_t function) {
    Regs& r = regs();
    forget_host_fault();
    if (!fio_prepare_name(name)) return -1;
    r.ax = function;
    r.cx = 0;
    msdos(r);
    if (r.carry()) keep_host_fault();
    fio_report(FIO_CREAT);
    std::int16_t h = as_int(r.ax);
    record_handle_name(h);
    return h;
}

}  // namespace

std::int16_t fio_create(std::string_view name) { return create_with(name, 0x3C00); }

std::int16_t fio_create_replacement(std::string_view name) { return create_with(name, 0x5A01); }

std::int16_t fio_create_new(std::string_view name) {
    constexpr std::uint16_t FILE_EXISTS = 80;  // DOS's error for 5Bh on a file that is there
    Regs& r = regs();
    if (!fio_prepare_name(name)) return -1;
    r.ax = 0x5B00;
    r.cx = 0;
    msdos(r);
    if (r.carry() && r.ax == FILE_EXISTS) return -1;
    fio_report(FIO_CREAT);
    std::int16_t h = as_int(r.ax);
    record_handle_name(h);
    return h;
}

bool fio_commit(std::int16_t handle) {
    Regs& r = regs();
    r.ax = 0x6800;
    r.bx = static_cast<std::uint16_t>(handle);
    msdos(r);
    if (r.carry()) keep_host_fault();
    return !r.carry();
}

void fio_close(std::int16_t handle) {
    Regs& r = regs();
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(handle);
    msdos(r);
}

std::int16_t fio_read(std::int16_t handle, void* buffer, std::uint16_t count) {
    FioState& f = runtime_state().fio;
    Regs& r = f.fio_regs;
    for (std::int16_t attempt = 1; attempt <= f.retry_count; ++attempt) {
        r.ax = 0x3F00;
        r.bx = static_cast<std::uint16_t>(handle);
        r.cx = count;
        set_ds_dx(r, buffer);
        msdos(r);
        if (!r.carry()) return as_int(r.ax);
        keep_host_fault();
        fio_report(FIO_READ);
        if (f.fio_last_error != 5) return -1;
    }
    return -1;
}

void fio_write(std::int16_t handle, const void* buffer, std::uint16_t count) {
    FioState& f = runtime_state().fio;
    Regs& r = f.fio_regs;
    r.ax = 0x4000;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = count;
    set_ds_dx(r, buffer);
    msdos(r);
    bool failed = r.carry();
    if (failed || r.ax != count) keep_host_fault();
    fio_report(FIO_WRITE);
    r.cx = count;
    // A failed write is short even when -1 happens to equal the count.
    f.fio_short_write = failed || r.ax != count;
}

namespace {

bool seek(std::int16_t handle, std::uint32_t offset, std::uint8_t method, FioOp op) {
    Regs& r = regs();
    r.ax = static_cast<std::uint16_t>(0x4200 + method);
    r.bx = static_cast<std::uint16_t>(handle);
    set_offset(r, offset);
    msdos(r);
    bool failed = r.carry();
    if (failed) keep_host_fault();
    fio_report(op);
    return !failed;
}

}  // namespace

bool fio_lseek(std::int16_t handle, std::int32_t offset, std::uint8_t method) {
    return seek(handle, static_cast<std::uint32_t>(offset), method, FIO_LSEEK);
}

bool fio_rseek(std::int16_t handle, std::uint16_t record, std::uint16_t size, std::uint8_t method) {
    return seek(handle, static_cast<std::uint32_t>(record) * size, method, FIO_RSEEK);
}

std::int32_t fio_tell() {
    const Regs& r = regs();
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(r.dx) << 16) | r.ax);
}

bool fio_seek_eof(std::int16_t handle) {
    if (!fio_lseek(handle, 0, SEEK_FROM_END)) return false;
    std::int32_t p = fio_tell();
    if (p - 1 < 0) return true;
    std::int32_t b = (p - 1) & ~std::int32_t{127};
    if (!fio_lseek(handle, b, SEEK_FROM_START)) return false;
    unsigned char block[128];
    std::int16_t n = fio_read(handle, block, sizeof block);
    // Unread, the block's end is unknown: text written at its start would
    // go over what the file holds.
    if (n < 0) return false;
    for (std::int16_t i = 0; i < n; ++i) {
        if (block[i] == 0x1A) break;
        ++b;
    }
    return fio_lseek(handle, b, SEEK_FROM_START);
}

void fio_delete(std::string_view name) {
    Regs& r = regs();
    if (!fio_prepare_name(name)) return;
    r.ax = 0x4100;
    msdos(r);
}

bool fio_make_dir(std::string_view name) {
    Regs& r = regs();
    if (!fio_prepare_name(name)) return false;
    r.ax = 0x3900;
    msdos(r);
    // Access denied is DOS's answer for a folder that is there already.
    return !r.carry() || r.ax == 5;
}

bool fio_exists(std::string_view name) {
    Regs& r = regs();
    if (!fio_prepare_name(name)) return false;
    // A DTA of our own, so that a search the caller has running survives.
    Regs d;
    d.ax = 0x2F00;
    msdos(d);
    unsigned char dta[128] = {0};
    Regs s;
    s.ax = 0x1A00;
    set_ds_dx(s, dta);
    msdos(s);
    r.ax = 0x4E00;
    r.cx = 0x3F;
    set_ds_dx(r, runtime_state().fio.fio_name.c_str());
    msdos(r);
    bool found = !r.carry();
    s.ax = 0x1A00;
    s.ds = d.es;
    s.dx = d.bx;
    msdos(s);
    return found;
}

bool fio_lock(std::int16_t handle, std::int32_t offset, std::uint16_t length) {
    Regs& r = regs();
    r.ax = 0x5C00;
    r.bx = static_cast<std::uint16_t>(handle);
    set_offset(r, static_cast<std::uint32_t>(offset));
    r.si = 0;
    r.di = length;
    msdos(r);
    if (!r.carry()) return true;
    switch (r.ax) {
    case 1: return true;  // no file sharing support: locking is not needed
    case 5: case 32: case 33: return false;
    default: fio_report(FIO_LOCK); return false;
    }
}

bool fio_file_time(std::int16_t handle, std::uint16_t& date, std::uint16_t& time) {
    Regs& r = regs();
    r.ax = 0x5700;
    r.bx = static_cast<std::uint16_t>(handle);
    msdos(r);
    if (r.carry()) {
        fio_report(FIO_TIMES);
        return false;
    }
    date = r.dx;
    time = r.cx;
    return true;
}

void fio_unlock(std::int16_t handle, std::int32_t offset, std::uint16_t length) {
    Regs& r = regs();
    r.ax = 0x5C01;
    r.bx = static_cast<std::uint16_t>(handle);
    set_offset(r, static_cast<std::uint32_t>(offset));
    r.si = 0;
    r.di = length;
    msdos(r);
    if (!r.carry()) return;
    switch (r.ax) {
    case 1: case 5: case 32: case 33: return;
    default: fio_report(FIO_UNLCK); return;
    }
}

}  // namespace bc
