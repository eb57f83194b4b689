// Node status, chat requests and the answer translation.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

namespace bc {

void set_node_status(char letter);
void set_node_operation(std::string_view text);
// This node's record given back when the door ends on a node it keeps
// itself: no caller, not in use.
void clear_node_status();
void show_node_status();
void check_chat_request();
// How long node n's caller log has not changed: "*" without a log, then
// minutes below four hours, hours from then on.
Text<20> node_idle_text(std::uint16_t n);
void translate_answer(std::string_view base);

}  // namespace bc
