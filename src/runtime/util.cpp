#include "runtime/util.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"

namespace bc {

// ---- clock and calendar -------------------------------------------------------

namespace {

struct ClockTime {
    int hour, minute, second, hundredths;
};
struct ClockDate {
    int year, month, day;
};

ClockTime read_time() {
    Regs r;
    r.ax = 0x2C00;
    msdos(r);
    return {r.ch(), r.cl(), r.dh(), r.dl()};
}

ClockDate read_date() {
    Regs r;
    r.ax = 0x2A00;
    msdos(r);
    return {r.cx, r.dh(), r.dl()};
}

}  // namespace

Text<2> two_digits(std::int32_t n) {
    std::int32_t m = n % 100;
    if (m < 0) m = -m;
    char b[2] = {static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10)};
    return Text<2>(std::string_view(b, 2));
}

Text<5> time_text() {
    ClockTime t = read_time();
    return two_digits(t.hour) + ":" + two_digits(t.minute);
}

Text<8> date_text() {
    ClockDate d = read_date();
    return two_digits(d.month) + "-" + two_digits(d.day) + "-" + two_digits(d.year);
}

Text<6> date_yymmdd() {
    ClockDate d = read_date();
    return two_digits(d.year) + two_digits(d.month) + two_digits(d.day);
}

Text<8> yymmdd_to_mmddyy(std::string_view yymmdd) {
    // A shorter text gives what is there of each piece, as a Pascal copy would.
    Text<6> s(yymmdd);
    Str255 r(s.sub(2, 2));
    r += "-";
    r += s.sub(4, 2);
    r += "-";
    r += s.sub(0, 2);
    return r;
}

std::int32_t seconds_now() {
    ClockTime t = read_time();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

std::int32_t msecs_now() {
    ClockTime t = read_time();
    return t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.hundredths * 10;
}

std::int16_t minutes_now() {
    ClockTime t = read_time();
    return static_cast<std::int16_t>(t.hour * 60 + t.minute);
}

std::int32_t day_number(std::int32_t day, std::int32_t month, std::int32_t year) {
    if (month > 2) {
        month -= 3;
    } else {
        month += 9;
        year -= 1;
    }
    std::int32_t century = year / 100;
    std::int32_t ya = year - 100 * century;
    return (146097 * century) / 4 + (1461 * ya) / 4 + (153 * month + 2) / 5 + day + 1721119;
}

void delay_ms(std::int32_t ms) {
    std::int32_t start = msecs_now();
    std::int32_t until = static_cast<std::int32_t>(static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(ms));
    std::int32_t now = start;
    do {
        host_idle_hint_ms(until - now + 1);
        give_time_slice();
        now = msecs_now();
    } while (!(now > until || now < start));  // passing midnight ends the wait
}

void give_time_slice() {
    std::uint8_t& mt = runtime_state().util.multitasker;
    if (mt == 3) {
        Regs r;
        r.ax = 0x1022;
        r.bx = 0;
        intr(0x15, r);
        if (r.bx != 0) {
            mt = 0;
        } else {
            Regs d;
            d.ax = 0xE400;
            msdos(d);
            mt = (d.al() == 1 || d.al() == 2) ? 1 : 2;
        }
    }
    Regs r;
    switch (mt) {
    case 0:
        r.ax = 0x1000;
        intr(0x15, r);
        break;
    case 1:
        r.ax = 0x0001;
        intr(0xFE, r);
        break;
    default:
        // No multitasker: the host still gets the processor.
        host_idle();
        break;
    }
}

// ---- numbers to text ------------------------------------------------------------

namespace {

template <typename T>
Str255 decimal(T n) {
    char b[24];
    auto res = std::to_chars(b, b + sizeof b, n);
    return Str255(std::string_view(b, static_cast<std::size_t>(res.ptr - b)));
}

}  // namespace

Text<8> int_to_text(std::int16_t n) { return decimal(n); }
Text<8> word_to_text(std::uint16_t n) { return decimal(n); }
Text<8> long_to_text(std::int32_t n) { return decimal(n); }

Text<20> real_to_text(double value, int width, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 30) decimals = 30;
    if (width < 0) width = 0;
    if (width > 255) width = 255;
    std::string s;
    double scaled = value * std::pow(10.0, decimals);
    if (std::isfinite(scaled) && std::fabs(scaled) < 9.0e15) {
        // Halves round away from zero.
        long long iv = static_cast<long long>(std::round(scaled));
        unsigned long long mag = iv < 0 ? static_cast<unsigned long long>(-iv) : static_cast<unsigned long long>(iv);
        std::string digits = std::to_string(mag);
        if (digits.size() < static_cast<std::size_t>(decimals) + 1)
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
        s = (iv < 0 ? "-" : "") + digits;
    } else {
        char b[400];
        std::snprintf(b, sizeof b, "%.*f", decimals, value);
        s = b;
    }
    if (s.size() < static_cast<std::size_t>(width)) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return Text<20>(s);
}

Text<4> hex4(std::uint16_t n) {
    static const char digits[] = "0123456789ABCDEF";
    char b[4];
    for (int i = 3; i >= 0; --i) {
        b[i] = digits[n & 0xF];
        n = static_cast<std::uint16_t>(n >> 4);
    }
    return Text<4>(std::string_view(b, 4));
}

Text<128> insert_commas(std::string_view digits) {
    Text<128> t(digits);
    int s = t.starts_with("-") ? 1 : 0;
    int n = static_cast<int>(t.size());
    if (t.back() == 'k') --n;
    while (n - s > 3) {
        n -= 3;
        t.insert(static_cast<std::size_t>(n), ",");
    }
    return t;
}

Text<8> size_k_text(const std::uint8_t mbf_double[8]) {
    return long_to_text(mbf_double_to_long(mbf_double) / 1024) + "k";
}

// ---- text to numbers ------------------------------------------------------------

std::int32_t digits_value(std::string_view text) {
    Text<128> t(text);
    std::int64_t v = 0;
    bool any = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c < '0' || c > '9') continue;
        any = true;
        v = v * 10 + (c - '0');
        if (v > 2147483647) return 0;
    }
    return any ? static_cast<std::int32_t>(v) : 0;
}

std::int16_t int_value(std::string_view text) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(digits_value(text) & 0xFFFF));
}

std::uint16_t word_value(std::string_view text) {
    return static_cast<std::uint16_t>(digits_value(text) & 0xFFFF);
}

// ---- Microsoft Binary Format numbers -----------------------------------------------
// value = 1.f × 2^(exponent - 129); the mantissa's top bit is the sign.

double mbf_single_to_real(const std::uint8_t b[4]) {
    if (b[3] == 0) return 0.0;
    std::uint32_t m = 0x800000u | (static_cast<std::uint32_t>(b[2] & 0x7F) << 16) |
                      (static_cast<std::uint32_t>(b[1]) << 8) | b[0];
    double v = std::ldexp(static_cast<double>(m), static_cast<int>(b[3]) - 129 - 23);
    return (b[2] & 0x80) ? -v : v;
}

std::int32_t mbf_single_to_long(const std::uint8_t b[4]) {
    double v = mbf_single_to_real(b);
    if (v < -2147483646.0 || v > 2147483647.0) return 0;
    return static_cast<std::int32_t>(std::trunc(v));
}

Text<10> mbf_single_to_text(const std::uint8_t b[4]) {
    return real_to_text(mbf_single_to_real(b), 0, 0);
}

double mbf_double_to_real(const std::uint8_t b[8]) {
    if (b[7] == 0) return 0.0;
    // Only the top five mantissa bytes are kept.
    std::uint64_t m = (static_cast<std::uint64_t>(0x80 | (b[6] & 0x7F)) << 32) | (std::uint64_t{b[5]} << 24) |
                      (std::uint64_t{b[4]} << 16) | (std::uint64_t{b[3]} << 8) | b[2];
    double v = std::ldexp(static_cast<double>(m), static_cast<int>(b[7]) - 129 - 39);
    return (b[6] & 0x80) ? -v : v;
}

std::int32_t mbf_double_to_long(const std::uint8_t b[8]) {
    double v = std::trunc(mbf_double_to_real(b));
    // Outside the 32-bit range there is no sensible count: 0.
    if (v < -2147483648.0 || v > 2147483647.0) return 0;
    return static_cast<std::int32_t>(v);
}

namespace {

// Splits |value| into a mantissa of `bits` bits (top bit set) and an MBF
// exponent byte; false when the value is zero or too small for MBF.
bool mbf_split(double value, int bits, std::uint64_t& m, int& e) {
    if (!(std::fabs(value) > 0.0) || std::isnan(value)) return false;
    if (std::isinf(value)) {
        m = (std::uint64_t{1} << bits) - 1;
        e = 255;
        return true;
    }
    int ex = 0;
    double fr = std::frexp(std::fabs(value), &ex);  // fr in [0.5, 1)
    m = static_cast<std::uint64_t>(std::llround(std::ldexp(fr, bits)));
    if (m >> bits) {  // rounded up to the next power of two
        m >>= 1;
        ++ex;
    }
    e = ex + 128;
    if (e < 1) return false;
    if (e > 255) {
        m = (std::uint64_t{1} << bits) - 1;
        e = 255;
    }
    return true;
}

}  // namespace

void real_to_mbf_single(double value, std::uint8_t out[4]) {
    std::uint64_t m;
    int e;
    std::memset(out, 0, 4);
    if (!mbf_split(value, 24, m, e)) return;
    out[0] = static_cast<std::uint8_t>(m);
    out[1] = static_cast<std::uint8_t>(m >> 8);
    out[2] = static_cast<std::uint8_t>(((m >> 16) & 0x7F) | (std::signbit(value) ? 0x80 : 0));
    out[3] = static_cast<std::uint8_t>(e);
}

void real_to_mbf_double(double value, std::uint8_t out[8]) {
    std::uint64_t m;
    int e;
    std::memset(out, 0, 8);
    if (!mbf_split(value, 56, m, e)) return;
    for (int i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>(m >> (8 * i));
    out[6] = static_cast<std::uint8_t>(((m >> 48) & 0x7F) | (std::signbit(value) ? 0x80 : 0));
    out[7] = static_cast<std::uint8_t>(e);
}

// ---- texts -----------------------------------------------------------------------------

std::string_view trimmed_right(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 32) --n;
    return s.substr(0, n);
}

std::size_t char_pos(char ch, std::string_view text) {
    std::size_t i = text.find(ch);
    return i == std::string_view::npos ? 0 : i + 1;
}

void replace_all(Str255& text, std::string_view find, std::string_view repl) {
    Str128 f(find);
    Str128 r(repl);
    if (f.empty()) return;
    for (int pass = 0; pass < 10; ++pass) {
        std::size_t pos = text.find(f.view());
        if (pos == Str255::npos) break;
        std::string changed(text.view().substr(0, pos));
        changed.append(r.view());
        changed.append(text.view().substr(pos + f.size()));
        text = changed;
    }
}

Text<80> pad_right(std::string_view text, int width) {
    if (width <= 0) return {};
    if (width > 80) width = 80;
    Text<80> t(text);
    t.truncate(static_cast<std::size_t>(width));
    while (t.size() < static_cast<std::size_t>(width)) t.push_back(' ');
    return t;
}

bool env_is_on(std::string_view name) {
    Text<20> n(name);
    Text<20> v(dos_env(n.str()));
    upcase_text(v);
    return v == "ON";
}

// ---- file names ------------------------------------------------------------------------

namespace {

Str50 upper50(std::string_view s) {
    Str50 r(s);
    upcase_text(r);
    return r;
}

// 0-based index of the last "\" or ":", npos when none.
std::size_t last_separator(std::string_view s) { return s.find_last_of("\\:"); }

}  // namespace

Str50 path_join(std::string_view dir, std::string_view name) {
    std::string s(dir);
    if (s.empty() || s.back() != '\\') s += '\\';
    s.append(name);
    return upper50(s);
}

Str50 path_join3(std::string_view first, std::string_view second, std::string_view third) {
    std::string s(first);
    s.append(second);
    s.append(third);
    return upper50(s);
}

Str50 dir_of(std::string_view path) {
    Str50 p(path);
    std::size_t k = last_separator(p.view());
    if (k == std::string_view::npos) return {};
    Str50 d(p.sub(0, k + 1));
    if (d.back() == '\\') d.truncate(d.size() - 1);
    return d;
}

Str50 name_of(std::string_view path) {
    Str50 p(path);
    std::size_t k = last_separator(p.view());
    std::string_view name = k == std::string_view::npos ? p.view() : p.view().substr(k + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return Str50(name);
}

Str255 strip_dir(std::string_view path) {
    Str255 p(path);
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == '/') p.at(i) = '\\';
    char c0 = p[0];
    bool drive = p.size() >= 2 && p[1] == ':' && ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'));
    bool absolute = drive || c0 == '\\';
    if ((absolute || p.size() <= 2) && static_cast<unsigned char>(c0) >= 65) {
        std::size_t k = last_separator(p.view());
        return k == std::string_view::npos ? p : Str255(p.sub(k + 1));
    }
    return Str255(path);
}

namespace {

// name ends in its end blank at index n - 1.
bool match_from(std::string_view pat, std::size_t i, std::string_view name, std::size_t j) {
    const std::size_t end = name.size() - 1;
    while (true) {
        if (j > end) return false;  // only a blank in the pattern gets here
        if (i >= pat.size()) return j == end;
        char pc = pat[i];
        char nc = name[j];
        if (pc == nc || (pc == '?' && j != end)) {
            ++i;
            ++j;
            continue;
        }
        if (j == end) return false;
        if (pc == '*') {
            if (i + 1 == pat.size()) return true;
            for (std::size_t k = j; k < end; ++k)
                if (match_from(pat, i + 1, name, k)) return true;
            return false;
        }
        return false;
    }
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    if (pattern == "*.") {
        std::size_t dot = name.find('.');
        if (dot == std::string_view::npos || dot + 1 > 9) return true;
    }
    Text<13> n(name.substr(0, 12));
    if (n.empty() || n.back() != ' ') n.push_back(' ');
    upcase_text(n);
    Text<13> p(pattern);
    return match_from(p.view(), 0, n.view(), 0);
}

// ---- the heap --------------------------------------------------------------------------
// Free blocks carry their list node in their first 8 bytes: the offset of
// the next free block (address order) and their own size.

namespace {

constexpr std::uint32_t GRANULE = 8;

HeapState& heap() {
    HeapState& h = runtime_state().util.heap;
    if (!h.ready) {
        h.ready = true;
        h.free_head = 0;
        std::uint32_t node[2] = {HEAP_NIL, HEAP_SIZE};
        std::memcpy(h.arena, node, sizeof node);
    }
    return h;
}

std::uint32_t node_next(const HeapState& h, std::uint32_t off) {
    std::uint32_t v;
    std::memcpy(&v, h.arena + off, 4);
    return v;
}
std::uint32_t node_size(const HeapState& h, std::uint32_t off) {
    std::uint32_t v;
    std::memcpy(&v, h.arena + off + 4, 4);
    return v;
}
void set_node(HeapState& h, std::uint32_t off, std::uint32_t next, std::uint32_t size) {
    std::uint32_t node[2] = {next, size};
    std::memcpy(h.arena + off, node, sizeof node);
}
// Links prev (HEAP_NIL for the head) to off.
void link_after(HeapState& h, std::uint32_t prev, std::uint32_t off) {
    if (prev == HEAP_NIL)
        h.free_head = off;
    else
        set_node(h, prev, off, node_size(h, prev));
}

std::uint32_t granules(std::uint16_t size) {
    std::uint32_t s = size == 0 ? 1 : size;
    return (s + GRANULE - 1) / GRANULE * GRANULE;
}

}  // namespace

void* heap_alloc(std::uint16_t size) {
    HeapState& h = heap();
    std::uint32_t need = granules(size);
    std::uint32_t prev = HEAP_NIL;
    for (std::uint32_t off = h.free_head; off != HEAP_NIL; prev = off, off = node_next(h, off)) {
        std::uint32_t have = node_size(h, off);
        if (have < need) continue;
        std::uint32_t next = node_next(h, off);
        if (have == need) {
            link_after(h, prev, next);
        } else {
            set_node(h, off + need, next, have - need);
            link_after(h, prev, off + need);
        }
        return h.arena + off;
    }
    runtime_fault(FAULT_HEAP_OVERFLOW);
}

void heap_free(void* p, std::uint16_t size) {
    HeapState& h = heap();
    auto* b = static_cast<unsigned char*>(p);
    std::uint32_t len = granules(size);
    if (b < h.arena || b >= h.arena + HEAP_SIZE) runtime_fault(FAULT_BAD_POINTER);
    std::uint32_t off = static_cast<std::uint32_t>(b - h.arena);
    if (off % GRANULE != 0 || off + len > HEAP_SIZE) runtime_fault(FAULT_BAD_POINTER);

    std::uint32_t prev = HEAP_NIL;
    std::uint32_t next = h.free_head;
    while (next != HEAP_NIL && next < off) {
        prev = next;
        next = node_next(h, next);
    }
    // A block that overlaps a free one was not in use.
    if (prev != HEAP_NIL && prev + node_size(h, prev) > off) runtime_fault(FAULT_BAD_POINTER);
    if (next != HEAP_NIL && off + len > next) runtime_fault(FAULT_BAD_POINTER);

    if (next != HEAP_NIL && off + len == next) {
        len += node_size(h, next);
        next = node_next(h, next);
    }
    if (prev != HEAP_NIL && prev + node_size(h, prev) == off) {
        set_node(h, prev, next, node_size(h, prev) + len);
    } else {
        set_node(h, off, next, len);
        link_after(h, prev, off);
    }
}

std::uint32_t heap_max_avail() {
    HeapState& h = heap();
    std::uint32_t best = 0;
    for (std::uint32_t off = h.free_head; off != HEAP_NIL; off = node_next(h, off))
        if (node_size(h, off) > best) best = node_size(h, off);
    return best;
}

std::uint32_t heap_mem_avail() {
    HeapState& h = heap();
    std::uint32_t sum = 0;
    for (std::uint32_t off = h.free_head; off != HEAP_NIL; off = node_next(h, off)) sum += node_size(h, off);
    return sum;
}

// ---- heap texts ------------------------------------------------------------------------

void savestr(HeapText& p, std::string_view text) {
    Str255 t(text);  // a copy: text may live in the block freed here
    freestr(p);
    if (heap_max_avail() < t.size() + 100) debug_output_line("out of heap, savestr: [" + t + "]");
    auto* b = static_cast<unsigned char*>(heap_alloc(static_cast<std::uint16_t>(t.size() + 1)));
    b[0] = static_cast<unsigned char>(t.size());
    std::memcpy(b + 1, t.data(), t.size());
    p = b;
}

void freestr(HeapText& p) {
    if (!p) return;
    heap_free(p, static_cast<std::uint16_t>(p[0] + 1));
    p = nullptr;
}

void savestr_append(HeapText& p, std::string_view text) {
    Str255 whole = heap_text(p);
    whole += Str128(text);
    savestr(p, whole);
}

Str255 heap_text(const HeapText& p) {
    if (!p) return {};
    return Str255(std::string_view(reinterpret_cast<const char*>(p + 1), p[0]));
}

// ---- DOS memory blocks -----------------------------------------------------------------

unsigned char* DosBlock::data() const {
    if (is_null()) return nullptr;
    return static_cast<unsigned char*>(far_resolve(FarPtr{seg, 0}));
}

void dos_getmem(DosBlock& p, std::uint32_t size) {
    std::uint32_t paras = (size + 15) / 16;
    Regs r;
    r.ax = 0x4800;
    r.bx = static_cast<std::uint16_t>(paras);
    msdos(r);
    if (!r.carry()) {
        p.seg = r.ax;
        if (unsigned char* d = p.data()) std::memset(d, 0, paras * 16);
        return;
    }
    // Not the fatal path: no error log, straight out.
    std::string msg = "\r\ndos_getmem: Can't allocate " + std::to_string(size) + " bytes.\r\nLargest available block is " +
                      std::to_string(std::uint32_t{r.bx} * 16) + " bytes.";
    con_write(msg);
    host_exit(EXIT_FATAL);
}

void free_dos_block(DosBlock& p) {
    if (p.is_null()) return;
    Regs r;
    r.ax = 0x4900;
    r.es = p.seg;
    msdos(r);
    p.seg = 0;
}

std::uint32_t largest_dos_block() {
    Regs r;
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    msdos(r);
    if (!r.carry()) {
        // DOS gave the whole megabyte: hand it back.
        Regs f;
        f.ax = 0x4900;
        f.es = r.ax;
        msdos(f);
        return std::uint32_t{0xFFFF} * 16;
    }
    return std::uint32_t{r.bx} * 16;
}

}  // namespace bc
