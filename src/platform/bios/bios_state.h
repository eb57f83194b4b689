// The bios room's part of the platform record.
#pragma once

namespace bc {

struct BiosState {};

}  // namespace bc
