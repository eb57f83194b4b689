// Implements `login_guard.h`.
#include "sysop/web/login_guard.h"

#include <sodium.h>

#include <algorithm>

#include "sysop/web/users_file.h"

namespace web {

namespace {

template <class Table, class Stamp>
void drop_oldest(Table& table, Stamp stamp) {
    auto oldest = std::min_element(table.begin(), table.end(),
                                   [&](const auto& a, const auto& b) { return stamp(a.second) < stamp(b.second); });
    if (oldest != table.end()) table.erase(oldest);
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    std::string out(n * 2 + 1, '\0');
    ::sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}

}  // namespace

std::chrono::seconds LoginGuard::left(const std::map<std::string, Entry>& table, const std::string& key,
                                      Clock::time_point now) const {
    auto it = table.find(key);
    if (it == table.end() || it->second.next_try <= now) return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(it->second.next_try - now);
}

std::chrono::seconds LoginGuard::wait_left(const std::string& name, const std::string& address,
                                           Clock::time_point now) const {
    return std::max(left(names_, name, now), left(addresses_, address, now));
}

void LoginGuard::note(std::map<std::string, Entry>& table, const std::string& key, Clock::time_point now) {
    for (auto it = table.begin(); it != table.end();)
        it = now - it->second.last > FORGET_AFTER ? table.erase(it) : std::next(it);
    if (table.size() >= MAX_KEYS && !table.count(key)) drop_oldest(table, [](const Entry& e) { return e.last; });
    Entry& e = table[key];
    ++e.failures;
    auto wait = FIRST_WAIT;
    for (int i = 1; i < e.failures && wait < MAX_WAIT; ++i) wait *= 2;
    e.next_try = now + std::min<std::chrono::seconds>(wait, MAX_WAIT);
    e.last = now;
}

void LoginGuard::failed(const std::string& name, const std::string& address, Clock::time_point now) {
    note(names_, name, now);
    note(addresses_, address, now);
}

void LoginGuard::succeeded(const std::string& name, const std::string& address) {
    names_.erase(name);
    addresses_.erase(address);
}

std::string Sessions::key_of(const std::string& token) {
    unsigned char digest[crypto_generichash_BYTES];
    ::crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                         nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string Sessions::open(const std::string& user, Clock::time_point now) {
    for (auto it = by_key_.begin(); it != by_key_.end();)
        it = now - it->second.last > IDLE_LIMIT ? by_key_.erase(it) : std::next(it);
    if (by_key_.size() >= MAX_SESSIONS) drop_oldest(by_key_, [](const Session& s) { return s.last; });
    unsigned char random[32];
    if (!crypto_ready()) return {};
    ::randombytes_buf(random, sizeof random);
    std::string token = hex(random, sizeof random);
    by_key_[key_of(token)] = Session{user, now};
    return token;
}

std::string Sessions::user_of(const std::string& token, Clock::time_point now) {
    if (token.empty()) return {};
    auto it = by_key_.find(key_of(token));
    if (it == by_key_.end()) return {};
    if (now - it->second.last > IDLE_LIMIT) {
        by_key_.erase(it);
        return {};
    }
    it->second.last = now;
    return it->second.user;
}

void Sessions::close(const std::string& token) {
    if (!token.empty()) by_key_.erase(key_of(token));
}

std::string cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::size_t semi = header.find(';');
        std::string_view pair = header.substr(0, semi);
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    }
    return {};
}

}  // namespace web
