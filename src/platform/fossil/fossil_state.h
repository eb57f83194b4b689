// The fossil room's part of the platform record.
#pragma once

namespace bc {

struct FossilState {};

}  // namespace bc
