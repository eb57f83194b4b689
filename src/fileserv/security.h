// The file security check.
#pragma once

#include <cstdint>
#include <string_view>

namespace bc {

bool file_security_check(std::string_view name, std::string_view list_file);
bool check_file_password(std::string_view shown_name, std::int16_t level, std::string_view password,
                         std::string_view message);

}  // namespace bc
