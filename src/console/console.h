// The sysop console as the layers below it reach it.
#pragma once

namespace bc {

// Registers the console's duties with the output path, the key waits and
// the prompts (start-up and tests): the sysop's keys, the status rows, the
// chat requests of other nodes, the answer translation and the node's
// operation text.
void console_register_hooks();

}  // namespace bc
