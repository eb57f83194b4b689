// The terminal backend's part of the platform record.
#pragma once

namespace bc {

struct TerminalState {};

}  // namespace bc
