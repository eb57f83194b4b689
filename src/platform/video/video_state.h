// The video room's part of the platform record.
#pragma once

namespace bc {

struct VideoState {};

}  // namespace bc
