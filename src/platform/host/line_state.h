// The host lines' part of the platform record: the line of each channel.
#pragma once

#include <memory>
#include <string>

#include "platform/host/line.h"

namespace bc {

struct LineState {
    std::unique_ptr<HostLine> lines[LINE_CHANNELS];
    // Where a channel's name came from ("BELLCOTE_COM1", "--com1") and,
    // for a line that could not be opened, the name and why.
    std::string source[LINE_CHANNELS];
    std::string name[LINE_CHANNELS];
    std::string error[LINE_CHANNELS];
    bool on_stdio = false;
    // The idle wait's entries: one hook, and each channel's input and
    // output descriptors.
    int idle_hook = 0;
    int idle_in[LINE_CHANNELS] = {};
    int idle_out[LINE_CHANNELS] = {};
    bool exit_hooks = false;  // the terminal settings are restored on every way out
};

}  // namespace bc
