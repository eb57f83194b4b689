// The host room's part of the platform record.
#pragma once

namespace bc {

struct HostState {};

}  // namespace bc
