// Reader of PCBoard's line-per-value text files: one file open at a time,
// read line by line as texts, numbers and flags, or field by field.
#include "pcbfiles/record_reader.h"

#include "display/display_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/pcb_state.h"
#include "runtime/errors.h"
#include "runtime/runtime_state.h"
#include "runtime/textfile.h"

namespace bc {

const char END_OF_FILE_TEXT[2] = {0x1A, 0};

namespace {

constexpr std::uint32_t RECORD_BUFFER_SIZE = 8704;
constexpr char CTRL_Z = 0x1A;


bool reader_open() { return !pcbfiles_state().record_buffer.is_null(); }

// The next character of the open file; Ctrl-Z at its end (not consumed).
char next_char() {
    TextFile& f = pcbfiles_state().record_file;
    if (!reader_open() || tf_eof(f)) return CTRL_Z;
    return static_cast<char>(f.buffer[f.buf_pos++]);
}

// A 16-bit or 32-bit line value: leading blanks skipped, then an optional
// sign and decimal digits only; anything else reads as 0.
bool parse_number(std::string_view t, std::int64_t& out) {
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i >= t.size()) return false;
    std::int64_t n = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        n = n * 10 + (t[i] - '0');
    }
    out = neg ? -n : n;
    return true;
}

}  // namespace

void open_record_file(std::string_view name_in) {
    PcbState& p = pcbfiles_state();
    Text<65> name(name_in);
    if (name.empty()) {
        lifecycle_state().open_ok = false;
        return;
    }
    if (reader_open()) {
        display_state().p2 = name;
        display_state().p3 = p.record_name;
        runtime_state().hooks.log_message("?READBAS: openfile $2$ during $3$!", true);
        // The earlier file is given up; its handle and buffer go with it.
        if (tf_is_open(p.record_file)) tf_close(p.record_file);
        free_dos_block(p.record_buffer);
    }
    p.record_name = name;
    assign_text(p.record_file, name);
    lifecycle_state().open_ok = tf_reset(p.record_file) == 0;
    if (!lifecycle_state().open_ok) return;
    dos_getmem(p.record_buffer, RECORD_BUFFER_SIZE);
    p.record_line = 1;
}

bool record_eof() { return !reader_open() || tf_eof(pcbfiles_state().record_file); }

void close_record_file() {
    PcbState& p = pcbfiles_state();
    if (tf_is_open(p.record_file)) tf_close(p.record_file);
    free_dos_block(p.record_buffer);
}

Str255 read_line_text(std::uint16_t capacity) {
    if (record_eof()) return Str255(END_OF_FILE_TEXT);
    Str255 line;
    TextFile& f = pcbfiles_state().record_file;
    read_line(f, line, 255);
    // A Ctrl-Z that ended the line ends the file: it is left in place, so
    // that every later read finds the end there.
    if (f.buf_pos > 0 && f.buffer[f.buf_pos - 1] == CTRL_Z) --f.buf_pos;
    pcbfiles_state().record_line = static_cast<std::uint16_t>(pcbfiles_state().record_line + 1);
    if (capacity == 0) return Str255();
    line.truncate(capacity - 1u);
    return line;
}

void strip_comment(Str255& t) {
    trim_left(t);
    std::size_t p = t.find(pcbfiles_state().comment_char);
    if (p != Str255::npos) {
        t.truncate(p);
        trim_right(t);
    }
}

Str255 read_setting_text(std::uint16_t capacity) {
    Str255 t = read_line_text(capacity);
    if (t != END_OF_FILE_TEXT) strip_comment(t);
    return t;
}

void skip_line() { (void)read_setting_text(255); }

void skip_lines(std::int16_t n) {
    for (std::int16_t i = 0; i < n; ++i) skip_line();
}

std::int16_t read_int_line() {
    std::int64_t n = 0;
    if (!parse_number(read_line_text(10), n)) return 0;
    return checked_int16(static_cast<std::int32_t>(n));
}

std::int32_t read_long_line() {
    std::int64_t n = 0;
    if (!parse_number(read_line_text(10), n)) return 0;
    return static_cast<std::int32_t>(n);  // nine characters always fit
}

bool read_flag_line() {
    Str255 t = read_line_text(256);
    return t.front() == '-' || t.front() == 'Y';
}

void read_text_copy(HeapText& p) { savestr(p, read_line_text(255)); }

Str255 read_field(std::uint16_t m) {
    if (record_eof()) return Str255(END_OF_FILE_TEXT);
    const char comment = pcbfiles_state().comment_char;
    Str255 result;
    char c = next_char();
    for (;;) {
        while (c == ' ') c = next_char();
        if (c != comment) break;
        // A comment runs to the end of its line.
        while (c != '\n' && c != CTRL_Z) c = next_char();
        if (c == '\n') c = next_char();
    }
    while (c != ',' && c != '\r' && c != CTRL_Z) {
        if (m > 0 && result.size() >= m)
            result.at(m - 1u) = c;
        else if (m > 0)
            result.push_back(c);
        c = next_char();
    }
    if (c == '\r') (void)next_char();
    return result;
}

Str255 read_dir_field() {
    Str255 t = read_field(65);
    upcase_text(t);
    if (t.back() == '\\') t.truncate(t.size() - 1);
    return t;
}

std::int16_t read_int_field() { return int_value(read_field(10)); }

}  // namespace bc
