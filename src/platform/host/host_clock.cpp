// The one time source: the host clock, or the virtual clock of the tests.
#include <time.h>

#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

constexpr std::int64_t US_PER_S = 1000000;
constexpr std::int64_t S_PER_DAY = 86400;

HostState& hs() { return pf().host; }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Counting years from March puts the leap day at the very end, so January and February belong
    // to the year before.
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 gives the days before it: 0 for March, 31 for
    // April, 61 for May.
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. The last day of an era,
    // 146096, gives 145999 / 365 = 399, not 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

LocalTime local_from_us(std::int64_t us) {
    std::int64_t s = us / US_PER_S;
    std::int64_t rem_us = us % US_PER_S;
    // Division truncates toward zero, so a moment before 1970 needs a borrow: -1 us becomes second
    // -1 with 999999 us left.
    if (rem_us < 0) { rem_us += US_PER_S; --s; }
    std::int64_t days = s / S_PER_DAY;
    std::int64_t sod = s % S_PER_DAY;
    if (sod < 0) { sod += S_PER_DAY; --days; }
    LocalTime t;
    civil_from_days(days, t.year, t.month, t.day);
    // Adding 11 keeps the sum positive for days before 1970: day 0 gives 4, day -1 gives 3
    // (Wednesday).
    t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    t.hour = static_cast<int>(sod / 3600);
    t.minute = static_cast<int>(sod / 60 % 60);
    t.second = static_cast<int>(sod % 60);
    t.millis = static_cast<int>(rem_us / 1000);
    return t;
}

}  // namespace

LocalTime host_local_time() {
    HostState& h = hs();
    if (h.virtual_clock) return local_from_us(h.virt_local_us);
    struct timespec ts {};
    sys_clock_gettime(CLOCK_REALTIME, &ts);
    // The date and time of day are worked out once a second: the door reads
    // the clock in every wait and for every line it sends.
    if (ts.tv_sec != h.local_second || !h.local_known) {
        time_t secs = ts.tv_sec;
        struct tm tm {};
        localtime_r(&secs, &tm);
        LocalTime& t = h.local_time;
        t.year = tm.tm_year + 1900;
        t.month = tm.tm_mon + 1;
        t.day = tm.tm_mday;
        t.weekday = tm.tm_wday;
        t.hour = tm.tm_hour;
        t.minute = tm.tm_min;
        t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second reads as :59
        h.local_second = ts.tv_sec;
        // Second 0 is a valid time, so the flag, not the stored value, tells whether the cache is
        // filled.
        h.local_known = true;
    }
    // The milliseconds go into a copy, as they change within the cached second.
    LocalTime t = h.local_time;
    t.millis = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
}

std::int64_t host_monotonic_us() {
    HostState& h = hs();
    if (h.virtual_clock) return h.virt_mono_us;
    struct timespec ts {};
    sys_clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * US_PER_S + ts.tv_nsec / 1000;
}

void host_use_virtual_clock(const LocalTime& start) {
    HostState& h = hs();
    h.virtual_clock = true;
    std::int64_t days = days_from_civil(start.year, start.month, start.day);
    std::int64_t s = days * S_PER_DAY + start.hour * 3600 + start.minute * 60 + start.second;
    h.virt_local_us = s * US_PER_S + static_cast<std::int64_t>(start.millis) * 1000;
    // Intervals restart from zero here, so a host_monotonic_us value taken earlier can't be
    // compared with later ones.
    h.virt_mono_us = 0;
}

void host_use_real_clock() { hs().virtual_clock = false; }

bool host_virtual_clock() { return hs().virtual_clock; }

void host_advance_clock_us(std::int64_t us) {
    HostState& h = hs();
    // Zero and negative steps are dropped, so this call never turns virtual time back.
    if (!h.virtual_clock || us <= 0) return;
    h.virt_local_us += us;
    h.virt_mono_us += us;
}

}  // namespace bc
