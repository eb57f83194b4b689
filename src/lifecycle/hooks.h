// The framework's hooks: what a lower layer calls in a higher one, each
// registered by the part that owns it.
#pragma once

namespace bc {

// Registers every hook, from the bottom up: at start-up, and in a test
// after the state is reset.
void register_framework_hooks();

}  // namespace bc
