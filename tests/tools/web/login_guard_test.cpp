#include "sysop/web/login_guard.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using web::Clock;
using web::LoginGuard;
using web::Sessions;

// Each failure doubles the wait, for the name and for the address apart,
// up to the cap; a good log-in clears them.
TEST(LoginGuard, FailuresDoubleTheWaitUpToTheCap) {
    LoginGuard g;
    Clock::time_point t0{};
    EXPECT_EQ(g.wait_left("sysop", "10.0.0.1", t0), 0s);
    std::chrono::seconds want[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
    Clock::time_point t = t0;
    for (auto w : want) {
        g.failed("sysop", "10.0.0.1", t);
        EXPECT_EQ(g.wait_left("sysop", "10.0.0.1", t), w);
        // The name is slowed from any address, the address for any name.
        EXPECT_EQ(g.wait_left("sysop", "10.0.0.9", t), w);
        EXPECT_EQ(g.wait_left("other", "10.0.0.1", t), w);
        EXPECT_EQ(g.wait_left("other", "10.0.0.9", t), 0s);
        t += w;
        EXPECT_EQ(g.wait_left("sysop", "10.0.0.1", t), 0s);
    }
    g.failed("sysop", "10.0.0.1", t);
    g.succeeded("sysop", "10.0.0.1");
    EXPECT_EQ(g.wait_left("sysop", "10.0.0.1", t), 0s);
    g.failed("sysop", "10.0.0.1", t);
    EXPECT_EQ(g.wait_left("sysop", "10.0.0.1", t), 1s) << "the count starts again after a good log-in";
}

TEST(LoginGuard, AQuietNameIsForgotten) {
    LoginGuard g;
    Clock::time_point t{};
    for (int i = 0; i < 5; ++i) g.failed("sysop", "a", t);
    t += LoginGuard::FORGET_AFTER + 1s;
    g.failed("other", "b", t);  // any failure sweeps the old ones out
    g.failed("sysop", "a", t);
    EXPECT_EQ(g.wait_left("sysop", "a", t), 1s);
}

TEST(Sessions, ATokenNamesItsUserUntilIdleForADayOrClosed) {
    Sessions s;
    Clock::time_point t{};
    std::string a = s.open("ann", t), b = s.open("bob", t);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(s.user_of(a, t + 1h), "ann");
    EXPECT_EQ(s.user_of(b, t + 1h), "bob");
    EXPECT_EQ(s.user_of(std::string(64, '0'), t), "");
    EXPECT_EQ(s.user_of("", t), "");
    // Use keeps a session; a day without use ends it.
    EXPECT_EQ(s.user_of(a, t + 23h), "ann");
    EXPECT_EQ(s.user_of(a, t + 46h), "ann");
    EXPECT_EQ(s.user_of(b, t + 46h), "") << "bob's was idle since the first hour";
    s.close(a);
    EXPECT_EQ(s.user_of(a, t + 46h), "");
}

TEST(Sessions, TheOldestGoesWhenTheTableIsFull) {
    Sessions s;
    Clock::time_point t{};
    std::string first = s.open("u", t);
    for (std::size_t i = 1; i < Sessions::MAX_SESSIONS; ++i) s.open("u", t + 1s);
    EXPECT_EQ(s.size(), Sessions::MAX_SESSIONS);
    std::string last = s.open("u", t + 2s);
    EXPECT_EQ(s.size(), Sessions::MAX_SESSIONS);
    EXPECT_EQ(s.user_of(first, t + 2s), "");
    EXPECT_EQ(s.user_of(last, t + 2s), "u");
}

TEST(Cookies, TheNamedCookieAmongOthers) {
    struct Case {
        const char* header;
        const char* want;
    } cases[] = {
        {"bellcote_session=abc", "abc"},
        {"a=1; bellcote_session=abc; b=2", "abc"},
        {"xbellcote_session=abc", ""},
        {"bellcote_sessionx=abc", ""},
        {"", ""},
        {"a=1;bellcote_session=", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(web::cookie_value(c.header, "bellcote_session"), c.want) << c.header;
}

}  // namespace
