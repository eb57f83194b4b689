// Timer channel 2 and port 61h: the PC speaker sounds at PIT_HZ / divisor
// while the gate (bit 0) and the speaker data bit (bit 1) are both on and
// the channel runs as a square-wave or rate generator with a loaded count.
#include "platform/devices/devices.h"
#include "platform/host/sound.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

SpeakerState& sp() { return pf().devices.speaker; }

void update() {
    SpeakerState& s = sp();
    bool periodic = s.mode == 2 || s.mode == 3;
    bool on = (s.port61 & 0x03) == 0x03 && s.loaded && periodic;
    std::uint16_t divisor = on ? s.divisor : 0;
    if (on == s.sounding && divisor == s.sounding_divisor) return;
    s.sounding = on;
    s.sounding_divisor = divisor;
    sound_speaker_changed(on, divisor);
}

}  // namespace

std::uint8_t speaker_port_in(std::uint16_t port) {
    SpeakerState& s = sp();
    switch (port) {
    case 0x61: return s.port61;
    case 0x42: return static_cast<std::uint8_t>(s.divisor & 0xFF);
    default: return 0xFF;  // 43h cannot be read
    }
}

void speaker_port_out(std::uint16_t port, std::uint8_t v) {
    SpeakerState& s = sp();
    switch (port) {
    case 0x61: s.port61 = v; break;
    case 0x43: {
        if ((v >> 6) != 2) return;  // another channel, or read-back
        std::uint8_t access = (v >> 4) & 3;
        if (access == 0) return;  // counter latch
        s.access = access;
        s.mode = (v >> 1) & 7;
        if (s.mode >= 6) s.mode = static_cast<std::uint8_t>(s.mode - 4);
        s.low_next = true;
        s.loaded = false;  // the channel waits for a new count
        break;
    }
    case 0x42:
        switch (s.access) {
        case 1:
            s.divisor = static_cast<std::uint16_t>((s.divisor & 0xFF00) | v);
            s.loaded = true;
            break;
        case 2:
            s.divisor = static_cast<std::uint16_t>((s.divisor & 0x00FF) | (v << 8));
            s.loaded = true;
            break;
        default:
            if (s.low_next) {
                s.low = v;
                s.low_next = false;
                return;  // the count takes effect with its high byte
            }
            s.divisor = static_cast<std::uint16_t>(s.low | (v << 8));
            s.low_next = true;
            s.loaded = true;
            break;
        }
        break;
    default: return;
    }
    update();
}

bool speaker_sounding() { return sp().sounding; }
std::uint16_t speaker_divisor() { return sp().sounding_divisor; }
double speaker_frequency() {
    if (!sp().sounding) return 0;
    return PIT_HZ / (sp().sounding_divisor == 0 ? 65536.0 : sp().sounding_divisor);
}

}  // namespace bc
