#include "input/timelimit.h"

#include "display/display_state.h"
#include "display/output.h"
#include "input/carrier.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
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
    if (pcbfiles_state().security_level != 0) {
        result = i16(sys_int(SYS_TIME_ALLOWED) - minutes_used() + sys_int(SYS_CONF_ADD_MINUTES) +
                     sys_int(SYS_CREDIT_MINUTES) + sys_int(SYS_PRIOR_MINUTES));
    }
    set_sys_int(SYS_MINUTES_LEFT, result);
    return result;
}

std::int16_t minutes_until_event() {
    const SystemConfig& cfg = pcbfiles_state().cfg;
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
    const SystemConfig& cfg = pcbfiles_state().cfg;
    if (!cfg.event_active) return false;
    if (!cfg.event_slide && minutes_left() > minutes_until_event()) {
        if (input_state().event_notice_pending) {
            display_state().p5w = static_cast<std::uint16_t>(minutes_until_event());
            display_line("$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ minutes.");
            input_state().event_notice_pending = false;
        }
        set_sys_int(SYS_CONF_ADD_MINUTES,
                    i16(sys_int(SYS_CONF_ADD_MINUTES) + minutes_until_event() - sys_int(SYS_MINUTES_LEFT)));
    }
    if (at_start) return minutes_left() >= minutes_until_event();
    return minutes_until_event() + cfg.event_margin < 1;
}

void check_time_limit() {
    if (input_state().time_limit_guard) return;
    input_state().time_limit_guard = true;
    // Every key wait passes here: the place to notice the BBS's signal.
    end_signal_seen();
    char mode = lifecycle_state().mode_letter;
    if ((mode == '-' || mode == 'N') && !input_state().chat_active && minutes_left() <= 0 && !input_state().forced_logoff) {
        input_state().forced_logoff = true;
        newline();
        log_message("Time Limit Exceeded!", true);
    }
    input_state().time_limit_guard = false;
}

void show_time_left(bool long_form) {
    if (long_form)
        display("$YELLOW$($GREEN$@TIMEUSED@ used, $RED$@TIMELEFT@ left$YELLOW$) ");
    else
        display("$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

void add_credit_seconds(std::int32_t seconds) {
    if (input_state().credit_guard) return;
    input_state().credit_guard = true;
    std::int32_t m = seconds / 60;  // C++ division truncates toward zero
    set_sys_int(SYS_CREDIT_MINUTES, i16(sys_int(SYS_CREDIT_MINUTES) + m));
    if (m > 0) check_event(true);
    input_state().credit_guard = false;
}

void set_activity(char letter) {
    if (letter == input_state().activity) return;
    input_state().activity = letter;
    int idx = static_cast<unsigned char>(letter) - '0';
    if (idx >= 0 && idx < 44) input_state().current_activity = input_state().activities[idx];
    display_state().hooks.status_rows();
}

}  // namespace bc
