// The port interface: the only way to the caller's line.
#pragma once

#include <cstdint>
#include <string_view>

namespace bc {

// The port's and the input poll's code for "the call must end"; a
// received byte of this value is never delivered as data.
constexpr std::uint8_t LOST_CARRIER = 227;

void select_com_driver();
void com_open();
void com_close();
void com_send(std::string_view text);
bool com_char_ready();
std::uint8_t com_read_char();
bool com_carrier();
void com_set_flow(bool on);
void com_drain();
void com_lower_dtr();
void com_raise_dtr();

// Called directly whatever the driver.
void uart_wait_room();
void uart_resume();
void abort_output();

}  // namespace bc
