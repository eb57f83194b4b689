// Display files keep their state per call; nothing lives for the run.
#pragma once

namespace bc {

struct DispfileState {};

}  // namespace bc
