// The platform record: one part per room. A test builds a fresh one.
#pragma once

#include "platform/bios/bios_state.h"
#include "platform/devices/devices_state.h"
#include "platform/dos/dos_state.h"
#include "platform/fossil/fossil_state.h"
#include "platform/host/host_state.h"
#include "platform/host/line_state.h"
#include "platform/host/page_events_state.h"
#include "platform/host/served_console_state.h"
#include "platform/host/sound_state.h"
#include "platform/host/terminal_state.h"
#include "platform/video/video_state.h"

namespace bc {

struct Platform {
    HostState host;
    DosState dos;
    BiosState bios;
    VideoState video;
    DevicesState devices;
    FossilState fossil;
    TerminalState term;
    SoundState sound;
    LineState lines;
    ServedConsoleState served;
    PageEventsState page_events;
};

}  // namespace bc
