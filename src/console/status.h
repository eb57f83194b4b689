// The sysop's status rows.
#pragma once

#include <cstdint>

namespace bc {

void open_status_line();
void show_status(std::uint16_t page);
void close_status_line();

}  // namespace bc
