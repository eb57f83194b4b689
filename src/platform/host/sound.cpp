// The speaker's backends: tone events in memory, a WAV recording of the
// square wave on the platform's clock, the Linux console's tone, or a
// terminal bell per ring.
#include "platform/host/sound.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "platform/devices/devices.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/host/served_console.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

SoundState& ss() { return pf().sound; }

double frequency_of(std::uint16_t divisor) { return PIT_HZ / (divisor == 0 ? 65536.0 : divisor); }

// ---- WAV ------------------------------------------------------------------------

// The bytes written; fewer than n when the disk is full.
std::size_t write_all(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = sys_write(fd, p + done, n - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    return done;
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void wav_header(std::uint8_t* h, std::uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put_le32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    h[20] = 1;  // PCM
    h[21] = 0;
    h[22] = 1;  // mono
    h[23] = 0;
    put_le32(h + 24, WAV_RATE);
    put_le32(h + 28, WAV_RATE);  // bytes per second
    h[32] = 1;                   // block align
    h[33] = 0;
    h[34] = 8;  // bits per sample
    h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_bytes);
}

void wav_update_sizes(WavRecorder& w) {
    std::uint8_t h[44];
    wav_header(h, static_cast<std::uint32_t>(w.samples));
    // Only the two size fields change.
    int fd = w.fd.get();
    if (sys_lseek(fd, 4, SEEK_SET) == 4) write_all(fd, h + 4, 4);
    if (sys_lseek(fd, 40, SEEK_SET) == 40) write_all(fd, h + 40, 4);
    sys_lseek(fd, 0, SEEK_END);
}

// Appends the samples up to `now` in the state the speaker had until then.
void wav_advance(std::int64_t now) {
    SoundState& s = ss();
    WavRecorder& w = s.wav;
    if (!w.fd.valid()) return;
    std::int64_t target = (now - w.t0_us) * WAV_RATE / 1000000;
    if (target <= w.samples) return;
    double step = s.on ? frequency_of(s.divisor) / WAV_RATE : 0;
    std::uint8_t buf[4096];
    while (w.samples < target) {
        std::size_t n = 0;
        while (n < sizeof buf && w.samples + static_cast<std::int64_t>(n) < target) {
            if (s.on) {
                buf[n] = w.phase < 0.5 ? 224 : 32;
                w.phase += step;
                w.phase -= std::floor(w.phase);
            } else {
                buf[n] = 128;
            }
            ++n;
        }
        std::size_t written = write_all(w.fd.get(), buf, n);
        w.samples += static_cast<std::int64_t>(written);
        wav_update_sizes(w);
        if (written < n) {  // the disk is full: keep what is there, valid
            sys_close(w.fd.release());
            return;
        }
    }
}

void wav_finish() {
    WavRecorder& w = ss().wav;
    if (!w.fd.valid()) return;
    wav_advance(host_monotonic_us());
    if (w.fd.valid()) {
        wav_update_sizes(w);
        sys_close(w.fd.release());
    }
}

// ---- the Linux console ----------------------------------------------------------

int console_fd_if_allowed() {
    int fd = 1;
    if (!::isatty(fd)) return -1;
    char kb = 0;
    if (::ioctl(fd, KDGKBTYPE, &kb) != 0) return -1;  // not a virtual console
    if (::ioctl(fd, KIOCSOUND, 0) != 0) return -1;    // not ours to use
    return fd;
}

void console_tone(bool on, std::uint16_t divisor) {
    int fd = ss().console_fd;
    if (fd < 0) return;
    unsigned long count = on ? (divisor == 0 ? 65535u : divisor) : 0u;
    ::ioctl(fd, KIOCSOUND, count);
}

void exit_hook() { sound_close(); }

}  // namespace

bool sound_record_wav(const std::string& path) {
    SoundState& s = ss();
    wav_finish();
    int fd = sys_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::uint8_t h[44];
    wav_header(h, 0);
    if (write_all(fd, h, sizeof h) != sizeof h) {
        sys_close(fd);
        return false;
    }
    s.wav.fd.reset(fd);
    s.wav.t0_us = host_monotonic_us();
    s.wav.samples = 0;
    s.wav.phase = 0;
    s.backend = SoundBackend::wav;
    return true;
}

void sound_open() {
    SoundState& s = ss();
    std::string choice = dos_env("BELLCOTE_SPEAKER");
    if (choice.rfind("wav:", 0) == 0) {
        if (!sound_record_wav(choice.substr(4))) s.backend = SoundBackend::bell;
    } else if (choice == "none" || choice == "off") {
        s.backend = SoundBackend::none;
    } else if (choice == "bell") {
        s.backend = SoundBackend::bell;
    } else {
        s.console_fd = console_fd_if_allowed();
        s.backend = s.console_fd >= 0 ? SoundBackend::console : SoundBackend::bell;
    }
    host_at_exit(exit_hook);
}

void sound_close() {
    SoundState& s = ss();
    if (s.backend == SoundBackend::wav) wav_finish();
    if (s.backend == SoundBackend::console) {
        console_tone(false, 0);
        s.console_fd = -1;
    }
    if (s.backend != SoundBackend::memory) s.backend = SoundBackend::none;
}

SoundBackend sound_backend() { return ss().backend; }

void sound_speaker_changed(bool on, std::uint16_t divisor) {
    SoundState& s = ss();
    std::int64_t now = host_monotonic_us();
    served_console_tone(on, divisor);
    switch (s.backend) {
    case SoundBackend::memory:
        if (s.on && s.tones.size() < MAX_TONE_EVENTS) s.tones.push_back(ToneEvent{frequency_of(s.divisor), s.divisor, s.since_us, now - s.since_us});
        break;
    case SoundBackend::wav:
        wav_advance(now);
        if (on && !s.on) s.wav.phase = 0;
        break;
    case SoundBackend::console: console_tone(on, divisor); break;
    case SoundBackend::bell:
        if (on && !s.on && (!s.ever_sounded || now - s.since_us >= BELL_SILENCE_US)) terminal_bell();
        break;
    case SoundBackend::none: break;
    }
    if (on) s.ever_sounded = true;
    s.on = on;
    s.divisor = divisor;
    s.since_us = now;
}

std::vector<ToneEvent> sound_tones() {
    SoundState& s = ss();
    std::vector<ToneEvent> out = s.tones;
    if (s.on && s.backend == SoundBackend::memory) {
        std::int64_t now = host_monotonic_us();
        out.push_back(ToneEvent{frequency_of(s.divisor), s.divisor, s.since_us, now - s.since_us});
    }
    return out;
}

void sound_clear_tones() { ss().tones.clear(); }

}  // namespace bc
