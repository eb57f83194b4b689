// Who may try to log in, and who is logged in: failed log-ins slow the next
// try of that name and of that address, each failure doubling the wait up
// to a cap; a log-in gives a session, a random token the browser keeps in
// a cookie, which a day unused or a log-out ends. Both keep bounded tables
// and take the time from their caller, so that tests need no clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace web {

using Clock = std::chrono::steady_clock;

class LoginGuard {
public:
    static constexpr std::chrono::seconds FIRST_WAIT{1};
    static constexpr std::chrono::seconds MAX_WAIT{30};
    // A name or an address quiet this long is forgotten.
    static constexpr std::chrono::minutes FORGET_AFTER{60};
    static constexpr std::size_t MAX_KEYS = 10000;

    // How long a try for this name from this address must still wait
    // (zero: it may be checked now).
    std::chrono::seconds wait_left(const std::string& name, const std::string& address, Clock::time_point now) const;
    void failed(const std::string& name, const std::string& address, Clock::time_point now);
    void succeeded(const std::string& name, const std::string& address);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point next_try{};
        Clock::time_point last{};
    };
    void note(std::map<std::string, Entry>& table, const std::string& key, Clock::time_point now);
    std::chrono::seconds left(const std::map<std::string, Entry>& table, const std::string& key, Clock::time_point now) const;
    std::map<std::string, Entry> names_, addresses_;
};

class Sessions {
public:
    static constexpr std::chrono::hours IDLE_LIMIT{24};
    static constexpr std::size_t MAX_SESSIONS = 1000;

    // A new session's token (64 hexadecimal digits).
    std::string open(const std::string& user, Clock::time_point now);
    // The session's user, its idle time begun again; empty when the token
    // names no session or one that has expired.
    std::string user_of(const std::string& token, Clock::time_point now);
    void close(const std::string& token);
    std::size_t size() const { return by_key_.size(); }

private:
    struct Session {
        std::string user;
        Clock::time_point last{};
    };
    // Sessions are kept by a hash of their token: a table lookup's timing
    // tells nothing of a token.
    static std::string key_of(const std::string& token);
    std::map<std::string, Session> by_key_;
};

// The value of a cookie in a Cookie header; empty when it has none.
std::string cookie_value(std::string_view header, std::string_view name);

}  // namespace web
