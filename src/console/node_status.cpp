// Node status and the answer translation. The node status file is only
// used on a multi-node system; no translation table is read yet, so an
// answer stays as typed.
#include "console/node_status.h"

#include "input/keys.h"

namespace bc {

void set_node_status(char) {}
void set_node_operation(std::string_view) {}
void show_node_status() {}
void check_chat_request() {}

void translate_answer(std::string_view) {
    get_answer();
    unget_answer();
}

}  // namespace bc
