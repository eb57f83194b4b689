// Numbers to text and back, and Microsoft Binary Format numbers.
#include "runtime/util.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bc {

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
    if (std::isfinite(value)) {
        // A double is a binary fraction of at most 1074 binary places, so
        // its decimal expansion to 1100 places is exact: rounding those
        // digits rounds the value itself. Halves round away from zero.
        std::vector<char> b(1500);
        std::snprintf(b.data(), b.size(), "%.1100f", std::fabs(value));
        std::string_view exact(b.data());
        std::size_t dot = exact.find('.');
        std::size_t d = static_cast<std::size_t>(decimals);
        std::string digits(exact.substr(0, dot));
        digits += exact.substr(dot + 1, d);
        if (exact[dot + 1 + d] >= '5') {
            std::size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0)
                digits.insert(0, 1, '1');
            else
                ++digits[i - 1];
        }
        bool zero = digits.find_first_not_of('0') == std::string::npos;
        if (d > 0) digits.insert(digits.size() - d, ".");
        s = (value < 0 && !zero ? "-" : "") + digits;
    } else {
        char b[32];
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

}  // namespace bc
