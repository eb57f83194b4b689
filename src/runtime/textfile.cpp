// Buffered text files: a 128-byte buffer over the DOS file access, opened in
// the deny-none sharing mode with retries, appended at the Ctrl-Z mark.
#include "runtime/textfile.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"

namespace bc {

namespace {

constexpr unsigned char CTRL_Z = 0x1A;
constexpr int ERR_NOT_ASSIGNED = 102;
constexpr int ERR_NOT_OPEN = 103;

std::string_view name_of(const TextFile& f) {
    std::size_t n = 0;
    while (n < 64 && f.name[n] != 0) ++n;
    return std::string_view(f.name, n);
}

// The next character of an input file, refilling the buffer through the
// in/out operation; false at the end of the data.
bool peek_char(TextFile& f, unsigned char& c) {
    if (f.buf_pos >= f.buf_end) {
        if (f.mode != TF_INPUT || !f.inout_op) return false;
        f.inout_op(f);
        if (f.buf_end == 0) return false;
    }
    c = f.buffer[f.buf_pos];
    return true;
}

}  // namespace

// ---- the driver ---------------------------------------------------------------------

void assign_text(TextFile& f, std::string_view name) {
    f.handle = -1;
    f.mode = TF_CLOSED;
    f.buf_size = 128;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.buf_ptr = f.buffer;
    f.open_op = text_open;
    f.inout_op = nullptr;
    f.flush_op = nullptr;
    f.close_op = nullptr;
    f.write_failed = false;
    std::memset(f.name, 0, sizeof f.name);
    std::size_t n = name.size() < 64 ? name.size() : 64;
    std::memcpy(f.name, name.data(), n);
    runtime_state().fio.fio_name = name.substr(0, 64);
}

int text_open(TextFile& f) {
    f.close_op = text_close;
    f.flush_op = text_flush;
    f.buf_ptr = f.buffer;
    std::string_view name = name_of(f);
    f.write_failed = false;
    if (f.mode == TF_INPUT) {
        f.handle = fio_open(name, DosAccess::read);
        f.inout_op = text_read;
    } else {
        if (f.mode == TF_APPEND) {
            if (fio_exists(name)) {
                f.handle = fio_open(name, DosAccess::read_write);
                if (f.handle != -1 && !fio_seek_eof(f.handle)) f.write_failed = true;
            } else {
                f.handle = fio_create(name);
            }
        } else {
            f.handle = fio_create(name);
        }
        f.mode = TF_OUTPUT;
        f.inout_op = text_write;
    }
    f.buf_pos = 0;
    f.buf_end = 0;
    if (f.handle != -1) return 0;
    // Never 0 for a failure, even when no DOS call was made.
    int code = runtime_state().fio.fio_regs.ax;
    return code != 0 ? code : 0xFFFF;
}

int text_read(TextFile& f) {
    std::int16_t n = fio_read(f.handle, f.buffer, f.buf_size);
    f.buf_end = n > 0 ? static_cast<std::uint16_t>(n) : 0;
    f.buf_pos = 0;
    return 0;
}

int text_write(TextFile& f) {
    if (!f.write_failed) {
        fio_write(f.handle, f.buffer, f.buf_pos);
        if (runtime_state().fio.fio_short_write) f.write_failed = true;
    }
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

int text_flush(TextFile&) { return 0; }

int text_close(TextFile& f) {
    fio_close(f.handle);
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

// ---- the text-file layer --------------------------------------------------------------

namespace {

int open_as(TextFile& f, TextMode mode) {
    if (!f.open_op) return ERR_NOT_ASSIGNED;
    if (f.mode != TF_CLOSED) tf_close(f);
    f.mode = mode;
    int rc = f.open_op(f);
    if (rc != 0) {
        f.mode = TF_CLOSED;
        f.handle = -1;
    }
    return rc;
}

}  // namespace

int tf_reset(TextFile& f) { return open_as(f, TF_INPUT); }
int tf_rewrite(TextFile& f) { return open_as(f, TF_OUTPUT); }
int tf_append(TextFile& f) { return open_as(f, TF_APPEND); }

bool tf_is_open(const TextFile& f) { return f.mode != TF_CLOSED; }

void tf_write(TextFile& f, std::string_view text) {
    if (f.mode != TF_OUTPUT || !f.inout_op) return;
    for (char c : text) {
        f.buffer[f.buf_pos++] = static_cast<unsigned char>(c);
        if (f.buf_pos >= f.buf_size) f.inout_op(f);
    }
}

void tf_write_line(TextFile& f, std::string_view text) {
    tf_write(f, text);
    tf_write(f, "\r\n");
}

void tf_read_ln(TextFile& f, Str255& line) {
    line.clear();
    unsigned char c = 0;
    while (peek_char(f, c)) {
        if (c == CTRL_Z) return;  // the end stays the end
        ++f.buf_pos;
        if (c == '\n') return;
        if (c == '\r') {
            if (peek_char(f, c) && c == '\n') ++f.buf_pos;
            return;
        }
        line.push_back(static_cast<char>(c));
    }
}

bool tf_eof(TextFile& f) {
    if (f.mode != TF_INPUT) return true;
    unsigned char c = 0;
    return !peek_char(f, c) || c == CTRL_Z;
}

int tf_close(TextFile& f) {
    if (f.mode == TF_CLOSED) return ERR_NOT_OPEN;
    if (f.mode == TF_OUTPUT && f.inout_op) f.inout_op(f);
    if (f.close_op) f.close_op(f);
    f.mode = TF_CLOSED;
    f.handle = -1;
    return 0;
}

// ---- the fast line reader ------------------------------------------------------------

void read_line(TextFile& f, Str255& text, std::uint16_t capacity) {
    if (capacity > 255) capacity = 255;
    text.clear();
    for (;;) {
        if (f.buf_pos >= f.buf_end) {
            // A plain DOS read: no retries, no line; a failure is the end.
            Regs r;
            r.ax = 0x3F00;
            r.bx = static_cast<std::uint16_t>(f.handle);
            r.cx = 128;
            set_ds_dx(r, f.buffer);
            msdos(r);
            f.buf_pos = 0;
            f.buf_end = r.carry() ? 0 : (r.ax > 128 ? 128 : r.ax);
            if (f.buf_end == 0) {
                if (text.empty()) text = "\x1A";
                return;
            }
        }
        unsigned char c = f.buffer[f.buf_pos++];
        if (c == '\r') continue;
        if (c == '\n') return;
        if (c == CTRL_Z) {
            if (text.empty()) text = "\x1A";
            return;
        }
        if (text.size() >= capacity) return;  // this character is dropped
        text.push_back(static_cast<char>(c));
    }
}

void truncate_file(std::string_view name) {
    std::int16_t h = fio_create(name);
    if (h != -1) fio_close(h);
}

}  // namespace bc
