#include "input/timelimit.h"

#include "console/status.h"
#include "display/output.h"
#include "input/carrier.h"
#include "lifecycle/door_state.h"
#include "pcbfiles/fields.h"
#include "runtime/util.h"

namespace bc {

namespace {

std::int16_t i16(std::int32_t v) { return static_cast<std::int16_t>(v); }

std::int16_t two_digit_field(std::string_view t, std::size_t pos) {
    return int_value(t.substr(pos < t.size() ? pos : t.size(), 2));
}

}  // namespace

std::int16_t minutes_used() {
    std::int16_t now = minutes_now();
    std::int16_t logon = sys_int(SYS_LOGON_MINUTE);
    if (now < logon) now = i16(now + 1440);
    return i16(now - logon);
}

std::int16_t minutes_left() {
    std::int16_t result = 0;
    if (ds().pcb.security_level != 0) {
        result = i16(sys_int(SYS_TIME_ALLOWED) - minutes_used() + sys_int(SYS_CONF_ADD_MINUTES) +
                     sys_int(SYS_CREDIT_MINUTES) + sys_int(SYS_PRIOR_MINUTES));
    }
    set_sys_int(SYS_MINUTES_LEFT, result);
    return result;
}

std::int16_t minutes_until_event() {
    const SystemConfig& cfg = ds().pcb.cfg;
    if (!cfg.event_active) return 1000;
    std::string_view t = cfg.event_time.view();
    std::int16_t event = i16(60 * two_digit_field(t, 0) + two_digit_field(t, 3));
    std::int16_t logon = sys_int(SYS_LOGON_MINUTE);
    if (event < logon) event = i16(event + 1440);
    std::int16_t now = minutes_now();
    if (now < logon) now = i16(now + 1440);
    std::int16_t diff = i16(event - now);
    return diff < cfg.event_margin ? 0 : diff;
}

bool check_event(bool at_start) {
    DoorState& s = ds();
    const SystemConfig& cfg = s.pcb.cfg;
    if (!cfg.event_active) return false;
    if (!cfg.event_slide && minutes_left() > minutes_until_event()) {
        if (s.in.event_notice_pending) {
            s.dsp.p5w = static_cast<std::uint16_t>(minutes_until_event());
            display_line("$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ minutes.");
            s.in.event_notice_pending = false;
        }
        set_sys_int(SYS_CONF_ADD_MINUTES,
                    i16(sys_int(SYS_CONF_ADD_MINUTES) + minutes_until_event() - sys_int(SYS_MINUTES_LEFT)));
    }
    if (at_start) return minutes_left() >= minutes_until_event();
    return minutes_until_event() + cfg.event_margin < 1;
}

void check_time_limit() {
    DoorState& s = ds();
    if (s.in.time_limit_guard) return;
    s.in.time_limit_guard = true;
    // Every key wait passes here: the place to notice the BBS's signal.
    end_signal_seen();
    char mode = s.life.mode_letter;
    if ((mode == '-' || mode == 'N') && !s.in.chat_active && minutes_left() <= 0 && !s.in.forced_logoff) {
        s.in.forced_logoff = true;
        newline();
        log_message("Time Limit Exceeded!", true);
    }
    s.in.time_limit_guard = false;
}

void show_time_left(bool long_form) {
    if (long_form)
        display("$YELLOW$($GREEN$@TIMEUSED@ used, $RED$@TIMELEFT@ left$YELLOW$) ");
    else
        display("$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

void add_credit_seconds(std::int32_t seconds) {
    DoorState& s = ds();
    if (s.in.credit_guard) return;
    s.in.credit_guard = true;
    std::int32_t m = seconds / 60;  // C++ division truncates toward zero
    set_sys_int(SYS_CREDIT_MINUTES, i16(sys_int(SYS_CREDIT_MINUTES) + m));
    if (m > 0) check_event(true);
    s.in.credit_guard = false;
}

void set_activity(char letter) {
    DoorState& s = ds();
    if (letter == s.in.activity) return;
    s.in.activity = letter;
    int idx = static_cast<unsigned char>(letter) - '0';
    if (idx >= 0 && idx < 44) s.in.current_activity = s.in.activities[idx];
    show_status(0);
}

}  // namespace bc
