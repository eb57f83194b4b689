#include "support/fresh_platform.h"

#include "lifecycle/door_state.h"
#include "lifecycle/hooks.h"
#include "platform/platform.h"
#include "platform/video/video.h"

namespace bct {

namespace {

std::int64_t g_deadline_us = 0;

[[noreturn]] void throw_exit(int code) { throw ExitCalled{code}; }

void check_deadline() {
    if (bc::host_monotonic_us() > g_deadline_us) throw VirtualTimeout{};
}

}  // namespace

std::string screen_row(int r) {
    std::string s = bc::video_row_text(r - 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void FreshPlatform::SetUp() {
    platform_ = std::make_unique<bc::Platform>();
    bc::platform_install(platform_.get());
    bc::door_state_reset();
    bc::register_framework_hooks();
    bc::host_env_isolate();
    bc::set_exit_hook(throw_exit);
    set_clock(2026, 12, 22, 12, 0);
    bc::host_idle_add(-1, nullptr, check_deadline);
}

void FreshPlatform::TearDown() {
    bc::platform_install(nullptr);
    platform_.reset();
    bc::door_state_reset();
}

void FreshPlatform::set_clock(int year, int month, int day, int hour, int minute, int second, int millis) {
    bc::LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.millis = millis;
    bc::host_use_virtual_clock(t);
    g_deadline_us = bc::host_monotonic_us() + std::int64_t{4} * 3600 * 1000000;
}

void FreshPlatform::use_real_clock() {
    bc::host_use_real_clock();
    g_deadline_us = bc::host_monotonic_us() + std::int64_t{60} * 1000000;
}

}  // namespace bct
