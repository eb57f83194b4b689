// A fresh platform and DoorState per test: the environment of its own, the
// virtual clock (2026-12-22 12:00:00), and the process exit turned into an
// exception the test can catch. Every fixture of the tests builds on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/host.h"
#include "platform/platform_state.h"

namespace bct {

// Thrown by the exit hook: the program ended with this code.
struct ExitCalled {
    int code;
};

// Thrown when four hours of virtual time pass in one test: a wait that
// would never end.
struct VirtualTimeout {};

// A row of the local screen (from 1) as CP437 text, trailing blanks cut.
std::string screen_row(int r);

class FreshPlatform : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static void set_clock(int year, int month, int day, int hour, int minute, int second = 0, int millis = 0);
    static void advance_ms(std::int64_t ms) { bc::host_advance_clock_us(ms * 1000); }
    // The host's own clock; the guard on the time a test may take moves onto it.
    static void use_real_clock();

    std::unique_ptr<bc::Platform> platform_;
};

}  // namespace bct
