// A fresh platform and DoorState per test, on the virtual clock, with an
// environment of its own; the screen, keyboard and speaker in memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lifecycle/door_state.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bct {

class FreshPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = std::make_unique<bc::Platform>();
        bc::platform_install(platform_.get());
        bc::door_state_reset();
        bc::host_env_isolate();
        bc::LocalTime t;
        t.year = 2026;
        t.month = 3;
        t.day = 2;
        t.hour = 12;
        bc::host_use_virtual_clock(t);
    }
    void TearDown() override {
        bc::platform_install(nullptr);
        platform_.reset();
        bc::door_state_reset();
    }
    static void advance_ms(std::int64_t ms) { bc::host_advance_clock_us(ms * 1000); }

    std::unique_ptr<bc::Platform> platform_;
};

}  // namespace bct
