// The devices room's part of the platform record.
#pragma once

namespace bc {

struct DevicesState {};

}  // namespace bc
