// Fixed-capacity text: a length and up to N bytes, cut on assignment.
// Every text of the door has a capacity; assigning a longer value keeps its
// first N characters, as the PCBoard-era formats and messages expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace bc {

template <std::size_t N>
class Text {
    static_assert(N >= 1 && N <= 255, "text capacity is 1..255");

public:
    static constexpr std::size_t capacity = N;

    Text() = default;
    Text(const char* s) { assign(std::string_view(s ? s : "")); }
    Text(std::string_view s) { assign(s); }
    Text(const std::string& s) { assign(std::string_view(s)); }
    template <std::size_t M>
    Text(const Text<M>& o) { assign(o.view()); }

    Text& operator=(std::string_view s) { assign(s); return *this; }
    Text& operator=(const char* s) { assign(std::string_view(s ? s : "")); return *this; }
    Text& operator=(const std::string& s) { assign(std::string_view(s)); return *this; }
    template <std::size_t M>
    Text& operator=(const Text<M>& o) { assign(o.view()); return *this; }

    void assign(std::string_view s) {
        std::size_t n = s.size() < N ? s.size() : N;
        // memmove: s may alias our own buffer (t = t.sub(...)).
        if (s.data()) std::memmove(buf_, s.data(), n);  // an empty view may have no data
        len_ = static_cast<std::uint8_t>(n);
        buf_[len_] = 0;
    }

    std::size_t size() const { return len_; }
    std::size_t length() const { return len_; }
    bool empty() const { return len_ == 0; }
    bool full() const { return len_ == N; }

    // 0-based access; reading past the end gives 0 (a Pascal string's
    // bytes behind its length are not meaningful, 0 is the safe answer).
    char operator[](std::size_t i) const { return i < len_ ? buf_[i] : '\0'; }
    char& at(std::size_t i) { return buf_[i]; }
    unsigned char byte(std::size_t i) const {
        return i < len_ ? static_cast<unsigned char>(buf_[i]) : 0;
    }
    char front() const { return len_ ? buf_[0] : '\0'; }
    char back() const { return len_ ? buf_[len_ - 1] : '\0'; }

    const char* data() const { return buf_; }
    const char* c_str() const { return buf_; }
    char* raw() { return buf_; }
    std::string_view view() const { return std::string_view(buf_, len_); }
    std::string str() const { return std::string(buf_, len_); }
    operator std::string_view() const { return view(); }

    void clear() { len_ = 0; buf_[0] = 0; }
    // Sets the length after writing through raw(); cut to capacity.
    void set_length(std::size_t n) {
        len_ = static_cast<std::uint8_t>(n < N ? n : N);
        buf_[len_] = 0;
    }

    // Appending drops what does not fit.
    Text& append(std::string_view s) {
        std::size_t room = N - len_;
        std::size_t n = s.size() < room ? s.size() : room;
        if (s.data()) std::memmove(buf_ + len_, s.data(), n);
        len_ = static_cast<std::uint8_t>(len_ + n);
        buf_[len_] = 0;
        return *this;
    }
    Text& push_back(char c) {
        if (len_ < N) {
            buf_[len_++] = c;
            buf_[len_] = 0;
        }
        return *this;
    }
    Text& operator+=(std::string_view s) { return append(s); }
    Text& operator+=(const char* s) { return append(std::string_view(s)); }
    template <std::size_t M>
    Text& operator+=(const Text<M>& o) { return append(o.view()); }
    Text& operator+=(char c) { return push_back(c); }

    void truncate(std::size_t n) {
        if (n < len_) {
            len_ = static_cast<std::uint8_t>(n);
            buf_[len_] = 0;
        }
    }
    void erase(std::size_t pos, std::size_t count) {
        if (pos >= len_) return;
        if (count > len_ - pos) count = len_ - pos;
        std::memmove(buf_ + pos, buf_ + pos + count, len_ - pos - count);
        len_ = static_cast<std::uint8_t>(len_ - count);
        buf_[len_] = 0;
    }
    void insert(std::size_t pos, std::string_view s) {
        if (pos > len_) pos = len_;
        std::string t(buf_, pos);
        t.append(s);
        t.append(buf_ + pos, len_ - pos);
        assign(t);
    }
    // Position (0-based) of the first occurrence, or npos.
    std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
    std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
    bool contains(std::string_view s) const { return view().find(s) != std::string_view::npos; }
    bool starts_with(std::string_view s) const { return view().substr(0, s.size()) == s; }
    bool ends_with(std::string_view s) const {
        return s.size() <= len_ && view().substr(len_ - s.size()) == s;
    }
    std::string_view sub(std::size_t pos, std::size_t count = std::string_view::npos) const {
        if (pos >= len_) return {};
        return view().substr(pos, count);
    }

    static constexpr std::size_t npos = std::string_view::npos;

private:
    std::uint8_t len_ = 0;
    char buf_[N + 1] = {0};
};

// Comparison is byte by byte, unsigned, a shorter text first when it is a
// prefix of the other: the order of the original's string compares.
inline int text_compare(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

template <std::size_t N, std::size_t M>
bool operator==(const Text<N>& a, const Text<M>& b) { return a.view() == b.view(); }
template <std::size_t N>
bool operator==(const Text<N>& a, std::string_view b) { return a.view() == b; }
template <std::size_t N>
bool operator==(const Text<N>& a, const char* b) { return a.view() == std::string_view(b); }
template <std::size_t N, std::size_t M>
bool operator<(const Text<N>& a, const Text<M>& b) { return text_compare(a.view(), b.view()) < 0; }

// Concatenation yields a 255-character text; the target cuts it again.
using Str255 = Text<255>;

template <std::size_t N>
Str255 operator+(const Text<N>& a, std::string_view b) { Str255 r(a.view()); r.append(b); return r; }
template <std::size_t N>
Str255 operator+(const Text<N>& a, const char* b) { Str255 r(a.view()); r.append(b); return r; }
template <std::size_t N>
Str255 operator+(const Text<N>& a, char c) { Str255 r(a.view()); r.push_back(c); return r; }
template <std::size_t N, std::size_t M>
Str255 operator+(const Text<N>& a, const Text<M>& b) { Str255 r(a.view()); r.append(b.view()); return r; }
template <std::size_t N>
Str255 operator+(std::string_view a, const Text<N>& b) { Str255 r(a); r.append(b.view()); return r; }
template <std::size_t N>
Str255 operator+(const char* a, const Text<N>& b) { Str255 r(a); r.append(b.view()); return r; }

using Str128 = Text<128>;
using Str80 = Text<80>;
using Str64 = Text<64>;
using Str50 = Text<50>;

}  // namespace bc
