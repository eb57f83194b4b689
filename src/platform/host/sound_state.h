// The sound backend's part of the platform record.
#pragma once

namespace bc {

struct SoundState {};

}  // namespace bc
