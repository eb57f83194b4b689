// Implements `json_text.h`.
#include "sysop/web/json_text.h"

#include <cstdio>

#include "sysop/board_view.h"

namespace web {

namespace {

// The length of the valid UTF-8 sequence at s[i], 0 when it is broken
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t sequence_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = b(i);
    if (lead < 0x80) return 1;
    std::size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    std::uint8_t second = b(i + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;
    if (lead == 0xED && second > 0x9F) return 0;
    if (lead == 0xF0 && second < 0x90) return 0;
    if (lead == 0xF4 && second > 0x8F) return 0;
    return n;
}

}  // namespace

std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = sequence_at(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string json_string(std::string_view text) {
    std::string s = valid_utf8(text);
    std::string out = "\"";
    for (char c : s) {
        auto u = static_cast<std::uint8_t>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Below 20h always escaped; '<' too, so that no text closes
            // anything should it ever be put in markup.
            if (u < 0x20 || c == '<' || c == '>' || c == '&') {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string json_cp437(std::string_view cp437) {
    return json_string(sysop::glyphs(cp437));
}

void JsonObject::key(std::string_view k) {
    if (!body_.empty()) body_ += ",";
    body_ += json_string(k) + ":";
}

JsonObject& JsonObject::text(std::string_view k, std::string_view utf8) {
    key(k);
    body_ += json_string(utf8);
    return *this;
}

JsonObject& JsonObject::cp437(std::string_view k, std::string_view bytes) {
    key(k);
    body_ += json_cp437(bytes);
    return *this;
}

JsonObject& JsonObject::number(std::string_view k, std::int64_t value) {
    key(k);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::boolean(std::string_view k, bool value) {
    key(k);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::raw(std::string_view k, std::string_view json) {
    key(k);
    body_ += json;
    return *this;
}

}  // namespace web
