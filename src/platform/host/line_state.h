// The host lines' part of the platform record: the line of each channel.
#pragma once

#include <memory>

#include "platform/host/line.h"

namespace bc {

struct LineState {
    std::unique_ptr<HostLine> lines[LINE_CHANNELS];
};

}  // namespace bc
