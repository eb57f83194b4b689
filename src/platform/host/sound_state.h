// The sound backend's part of the platform record.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/unique_fd.h"

namespace bc {

enum class SoundBackend : std::uint8_t {
    memory,   // tone events kept for tests
    none,     // silent
    bell,     // one terminal bell when the speaker starts after a silence
    console,  // the Linux console's own tone generator
    wav,      // a recording of the square wave
};

struct ToneEvent {
    double frequency_hz = 0;
    std::uint16_t divisor = 0;  // 0 means 65536
    std::int64_t start_us = 0;
    std::int64_t length_us = 0;
};

// A WAV recording in progress: 8-bit mono PCM, the sizes in the header
// kept valid after every change.
struct WavRecorder {
    UniqueFd fd;
    std::int64_t t0_us = 0;
    std::int64_t samples = 0;
    double phase = 0;
};

struct SoundState {
    SoundBackend backend = SoundBackend::memory;
    bool on = false;
    std::uint16_t divisor = 0;
    std::int64_t since_us = 0;  // when the current tone or silence began
    bool ever_sounded = false;
    std::vector<ToneEvent> tones;
    int console_fd = -1;
    WavRecorder wav;
};

}  // namespace bc
