// The speaker's host backends. The devices room reports every change of
// the speaker; the backend chosen at start turns it into sound, a bell, a
// recording or (in tests) a list of tone events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/sound_state.h"

namespace bc {

// Chooses the backend from BELLCOTE_SPEAKER: "wav:FILE" records into
// FILE, "console" the Linux console's tone where the door may use it,
// "bell" a terminal bell per ring, "none" silence; unset: the console where
// possible, else the bell. Registers the finishing step as an exit hook.
void sound_open();
// Finishes a recording and silences the console; the backend becomes none.
void sound_close();
// Records into a WAV file from now on; false when it cannot be created.
bool sound_record_wav(const std::string& path);
SoundBackend sound_backend();

// From the devices room: the speaker now sounds PIT_HZ / divisor, or is off.
void sound_speaker_changed(bool on, std::uint16_t divisor);

// The memory backend's tone events, the one sounding now included with
// its length up to now.
std::vector<ToneEvent> sound_tones();
void sound_clear_tones();
// A run that never chose a backend keeps no more than this many.
constexpr std::size_t MAX_TONE_EVENTS = 65536;

constexpr int WAV_RATE = 22050;
constexpr std::int64_t BELL_SILENCE_US = 500000;

}  // namespace bc
