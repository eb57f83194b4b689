// Time limits and scheduled events.
#pragma once

#include <cstdint>

namespace bc {

std::int16_t minutes_used();
std::int16_t minutes_left();
std::int16_t minutes_until_event();
bool check_event(bool at_start);
void check_time_limit();
void show_time_left(bool long_form);
void add_credit_seconds(std::int32_t seconds);
void set_activity(char letter);

}  // namespace bc
