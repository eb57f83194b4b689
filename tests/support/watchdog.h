// A test that hangs fails instead of stalling the run: a watchdog thread
// gives each test a time bound; a test that runs past it is named on
// standard error, the report of the tests so far is written with that one
// failed, and the binary ends at once (the door's own handlers trap
// SIGTERM, so nothing softer would end it).
#pragma once

#include <functional>

namespace bct {

// Watches every test of the run from now on, each for bound_s seconds
// (BELLCOTE_TEST_BOUND_S in the environment overrides it). Call after
// InitGoogleTest.
void install_watchdog(int bound_s);

// Runs when the watchdog ends the binary, before it ends: what the tests
// started beyond the process (terminals, doors) is ended there.
void watchdog_at_fire(std::function<void()> fn);

}  // namespace bct
