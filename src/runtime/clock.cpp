// Clock and calendar from the DOS date and time services, delays and
// giving idle time away.
#include "runtime/util.h"

#include "platform/platform.h"
#include "runtime/runtime_state.h"

namespace bc {

// ---- clock and calendar -------------------------------------------------------

namespace {

struct ClockTime {
    int hour, minute, second, hundredths;
};
struct ClockDate {
    int year, month, day;
};

ClockTime read_time() {
    Regs r;
    r.ax = 0x2C00;
    msdos(r);
    return {r.ch(), r.cl(), r.dh(), r.dl()};
}

ClockDate read_date() {
    Regs r;
    r.ax = 0x2A00;
    msdos(r);
    return {r.cx, r.dh(), r.dl()};
}

}  // namespace

Text<2> two_digits(std::int32_t n) {
    std::int32_t m = n % 100;
    if (m < 0) m = -m;
    char b[2] = {static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10)};
    return Text<2>(std::string_view(b, 2));
}

Text<5> time_text() {
    ClockTime t = read_time();
    return two_digits(t.hour) + ":" + two_digits(t.minute);
}

Text<8> date_text() {
    ClockDate d = read_date();
    return two_digits(d.month) + "-" + two_digits(d.day) + "-" + two_digits(d.year);
}

Text<6> date_yymmdd() {
    ClockDate d = read_date();
    return two_digits(d.year) + two_digits(d.month) + two_digits(d.day);
}

Text<8> yymmdd_to_mmddyy(std::string_view yymmdd) {
    // A shorter text gives what is there of each piece, as a Pascal copy would.
    Text<6> s(yymmdd);
    Str255 r(s.sub(2, 2));
    r += "-";
    r += s.sub(4, 2);
    r += "-";
    r += s.sub(0, 2);
    return r;
}

std::int32_t seconds_now() {
    ClockTime t = read_time();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

std::int32_t msecs_now() {
    ClockTime t = read_time();
    return t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.hundredths * 10;
}

std::int16_t minutes_now() {
    ClockTime t = read_time();
    return static_cast<std::int16_t>(t.hour * 60 + t.minute);
}

std::int32_t day_number(std::int32_t day, std::int32_t month, std::int32_t year) {
    if (month > 2) {
        month -= 3;
    } else {
        month += 9;
        year -= 1;
    }
    std::int32_t century = year / 100;
    std::int32_t ya = year - 100 * century;
    return (146097 * century) / 4 + (1461 * ya) / 4 + (153 * month + 2) / 5 + day + 1721119;
}

// Day numbers times 1440 pass 32 bits.
std::int64_t calendar_minutes_now() {
    ClockDate d = read_date();
    ClockTime t = read_time();
    return std::int64_t{day_number(d.day, d.month, d.year)} * 1440 + t.hour * 60 + t.minute;
}

std::int64_t calendar_minutes(std::uint16_t dos_date, std::uint16_t dos_time) {
    std::int32_t year = 1980 + (dos_date >> 9), month = (dos_date >> 5) & 15, day = dos_date & 31;
    return std::int64_t{day_number(day, month, year)} * 1440 + (dos_time >> 11) * 60 + ((dos_time >> 5) & 63);
}

void delay_ms(std::int32_t ms) {
    std::int32_t start = msecs_now();
    std::int32_t until = static_cast<std::int32_t>(static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(ms));
    std::int32_t now = start;
    do {
        host_idle_hint_ms(until - now + 1);
        give_time_slice();
        now = msecs_now();
    } while (!(now > until || now < start));  // passing midnight ends the wait
}

void give_time_slice() {
    std::uint8_t& mt = runtime_state().util.multitasker;
    if (mt == 3) {
        Regs r;
        r.ax = 0x1022;
        r.bx = 0;
        intr(0x15, r);
        if (r.bx != 0) {
            mt = 0;
        } else {
            Regs d;
            d.ax = 0xE400;
            msdos(d);
            mt = (d.al() == 1 || d.al() == 2) ? 1 : 2;
        }
    }
    Regs r;
    switch (mt) {
    case 0:
        r.ax = 0x1000;
        intr(0x15, r);
        break;
    case 1:
        r.ax = 0x0001;
        intr(0xFE, r);
        break;
    default:
        // No multitasker: the host still gets the processor.
        host_idle();
        break;
    }
}

}  // namespace bc
