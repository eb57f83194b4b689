// The dos room's part of the platform record.
#pragma once

namespace bc {

struct DosState {};

}  // namespace bc
