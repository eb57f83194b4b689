// The line of each COM channel.
#include "platform/host/line.h"

#include "platform/devices/uart.h"
#include "platform/host/lines.h"

#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

HostLine* line_of(int channel) {
    if (channel < 1 || channel > LINE_CHANNELS) return nullptr;
    return pf().lines.lines[channel - 1].get();
}

void line_attach(int channel, std::unique_ptr<HostLine> line) {
    if (channel < 1 || channel > LINE_CHANNELS) return;
    pf().lines.lines[channel - 1] = std::move(line);
    lines_watch();
    // The channel's UART sits where the door looks for it.
    uart_connect(channel);
}

}  // namespace bc
