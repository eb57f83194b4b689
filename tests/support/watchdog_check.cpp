// The binary of the watchdog's own check (tests/scripts/watchdog_check.py):
// a test that passes, then one that hangs deaf to SIGTERM, as a door under
// test would, then one that the hang keeps from running.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

TEST(Watched, Passes) { SUCCEED(); }

TEST(Watched, Hangs) {
    ::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
}

TEST(Watched, ComesAfterTheHang) { SUCCEED(); }
