// Node status, chat requests and the answer translation.
#pragma once

#include <string_view>

namespace bc {

void set_node_status(char letter);
void set_node_operation(std::string_view text);
void show_node_status();
void check_chat_request();
void translate_answer(std::string_view base);

}  // namespace bc
