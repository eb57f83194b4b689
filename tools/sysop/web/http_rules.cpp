// Implements `http_rules.h`.
#include "sysop/web/http_rules.h"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>

namespace web {

namespace {

constexpr StaticFile FILES[] = {
    {"/static/app.css", "app.css", "text/css; charset=utf-8"},
    {"/static/common.js", "common.js", "text/javascript; charset=utf-8"},
    {"/static/login.js", "login.js", "text/javascript; charset=utf-8"},
    {"/static/board.js", "board.js", "text/javascript; charset=utf-8"},
    {"/static/node.js", "node.js", "text/javascript; charset=utf-8"},
    {"/static/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"/static/xterm.css", "xterm.css", "text/css; charset=utf-8"},
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool lower_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The host part of a Host header, without its port.
std::string_view host_name(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        std::size_t close = host.find(']');
        return close == std::string_view::npos ? host : host.substr(0, close + 1);
    }
    return host.substr(0, host.find(':'));
}

}  // namespace

std::span<const StaticFile> static_files() { return FILES; }

std::string percent_encoded(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

const StaticFile* static_file_for(std::string_view url_path) {
    for (const StaticFile& f : FILES)
        if (url_path == f.url) return &f;
    return nullptr;
}

void split_target(std::string_view target, std::string_view& path, std::string_view& query) {
    std::size_t q = target.find('?');
    path = target.substr(0, q);
    query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

std::optional<int> node_of_path(std::string_view path, std::string_view prefix) {
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view digits = path.substr(prefix.size());
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') return std::nullopt;
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 1 || n > 65535) return std::nullopt;
    return n;
}

std::string form_field(std::string_view body, std::string_view name) {
    while (!body.empty()) {
        std::size_t amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        std::size_t eq = pair.find('=');
        if (percent_decoded(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string() : percent_decoded(pair.substr(eq + 1));
    }
    return {};
}

bool valid_door_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

std::string safe_next(std::string_view next) {
    std::string_view path, query;
    split_target(next, path, query);
    if (!node_of_path(path)) return "/";
    if (query.empty()) return std::string(path);
    std::string door = form_field(query, "door");
    if (query.substr(0, 5) != "door=" || !valid_door_id(door) || query.size() != 5 + door.size()) return std::string(path);
    return std::string(path) + "?door=" + door;
}

bool origin_allowed(std::string_view origin, std::string_view host, bool secure, std::string_view pinned) {
    origin = trimmed(origin);
    if (origin.empty() || origin == "null") return false;
    if (!pinned.empty()) {
        while (!pinned.empty() && pinned.back() == '/') pinned.remove_suffix(1);
        return lower_equal(origin, pinned);
    }
    std::string want = std::string(secure ? "https://" : "http://") + std::string(trimmed(host));
    return !trimmed(host).empty() && lower_equal(origin, want);
}

bool loopback_host(std::string_view host) {
    std::string name(host_name(trimmed(host)));
    if (lower_equal(name, "localhost") || name == "[::1]") return true;
    in_addr a {};
    return ::inet_pton(AF_INET, name.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::string client_address(std::string_view peer, std::string_view forwarded_for, bool behind_proxy) {
    if (!behind_proxy) return std::string(peer);
    std::size_t comma = forwarded_for.rfind(',');
    std::string_view last = trimmed(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
    return last.empty() ? std::string(peer) : std::string(last.substr(0, 64));
}

bool parse_listen(std::string_view text, std::string& address, std::uint16_t& port) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view host = text.substr(0, colon), digits = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return false;  // an IPv6 address goes in brackets: [::1]:8023
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return false;
    std::string h(host);
    in_addr a4 {};
    in6_addr a6 {};
    if (::inet_pton(AF_INET, h.c_str(), &a4) != 1 && ::inet_pton(AF_INET6, h.c_str(), &a6) != 1) return false;
    address = h;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool loopback_address(const std::string& address) {
    in_addr a4 {};
    in6_addr a6 {};
    if (::inet_pton(AF_INET, address.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    return ::inet_pton(AF_INET6, address.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

}  // namespace web
