// Text helpers, DOS file names and wildcard matching.
#include "runtime/util.h"

#include <string>

#include "platform/platform.h"

namespace bc {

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

// Matches pat from i against name from j. The name carries one end blank
// (at name.size() - 1) that no character but the pattern's end reaches.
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

}  // namespace bc
