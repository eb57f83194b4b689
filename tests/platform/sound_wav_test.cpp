#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/devices.h"
#include "platform/host/seam.h"
#include "platform/host/sound.h"
#include "platform/host/terminal.h"
#include "support/fresh_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace bc;

void sound(std::uint16_t hz) {  // as a program sounds a tone: timer, then the gate
    auto divisor = static_cast<std::uint16_t>(1193181 / hz);
    port_out(0x43, 0xB6);
    port_out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out(0x42, static_cast<std::uint8_t>(divisor >> 8));
    port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) | 0x03));
}
void silence() { port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) & ~0x03)); }

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

class Wav : public bct::FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        tmp_.emplace("wav");
        tmp_->write("ring.wav", "");
        path_ = tmp_->path("ring.wav").string();
    }
    void TearDown() override {
        FreshPlatform::TearDown();
        tmp_.reset();
    }
    // The file as it is now, with its header checked against its size.
    std::vector<std::uint8_t> samples() {
        std::ifstream f(path_, std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_GE(b.size(), 44u);
        if (b.size() < 44) return {};
        EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
        EXPECT_EQ(le32(b, 4), b.size() - 8);
        EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(b[20] | (b[21] << 8), 1);   // PCM
        EXPECT_EQ(b[22] | (b[23] << 8), 1);   // mono
        EXPECT_EQ(le32(b, 24), static_cast<std::uint32_t>(WAV_RATE));
        EXPECT_EQ(b[34], 8);
        EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
        EXPECT_EQ(le32(b, 40), b.size() - 44);
        return std::vector<std::uint8_t>(b.begin() + 44, b.end());
    }
    std::optional<bct::TempDir> tmp_;
    std::string path_;
};

struct Segment {
    double start_ms, length_ms, hz;
};

// Splits the sounding stretches of a recording into tones by the length of
// their half waves (the zero crossings), 800 Hz and 1000 Hz told apart.
std::vector<Segment> tones_in(const std::vector<std::uint8_t>& s, int& stretches) {
    std::vector<Segment> out;
    stretches = 0;
    const double ms = 1000.0 / WAV_RATE;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == 128) {
            ++i;
            continue;
        }
        ++stretches;
        std::size_t end = i;
        while (end < s.size() && s[end] != 128) ++end;
        std::vector<std::size_t> edges{i};
        for (std::size_t k = i + 1; k < end; ++k)
            if ((s[k] > 128) != (s[k - 1] > 128)) edges.push_back(k);
        edges.push_back(end);
        // A half wave longer than 12.4 samples belongs to 800 Hz.
        std::size_t seg_start = 0;
        auto close_segment = [&](std::size_t from, std::size_t to) {
            // Frequency from the half waves inside the segment (not the first or last).
            double sum = 0;
            int n = 0;
            for (std::size_t e = from + 1; e + 1 < to; ++e) {
                sum += static_cast<double>(edges[e + 1] - edges[e]);
                ++n;
            }
            double hz = n ? WAV_RATE / (2 * sum / n) : 0;
            out.push_back({edges[from] * ms, (edges[to] - edges[from]) * ms, hz});
        };
        for (std::size_t e = 1; e + 1 < edges.size(); ++e) {
            bool low_now = edges[e + 1] - edges[e] > 12.4;
            bool low_before = edges[e] - edges[e - 1] > 12.4;
            if (low_now != low_before && e + 2 < edges.size()) {  // the last half wave may be cut short
                close_segment(seg_start, e);
                seg_start = e;
            }
        }
        close_segment(seg_start, edges.size() - 1);
        i = end;
    }
    return out;
}

TEST_F(Wav, RingRecordingShowsItsTonesAndTheirLengths) {
    ASSERT_TRUE(sound_record_wav(path_));
    advance_ms(20);
    for (int pair = 0; pair < 3; ++pair) {
        sound(800);
        advance_ms(50);
        sound(1000);
        advance_ms(50);
    }
    silence();
    advance_ms(100);
    sound_close();
    std::vector<std::uint8_t> s = samples();
    EXPECT_NEAR(s.size() * 1000.0 / WAV_RATE, 420.0, 0.1);
    int stretches = 0;
    std::vector<Segment> tones = tones_in(s, stretches);
    EXPECT_EQ(stretches, 1);  // no pause between the tones of a ring
    ASSERT_EQ(tones.size(), 6u);
    for (std::size_t k = 0; k < tones.size(); ++k) {
        double hz = k % 2 == 0 ? 800 : 1000;
        EXPECT_NEAR(tones[k].hz, hz, hz * 0.01) << k;
        EXPECT_NEAR(tones[k].start_ms, 20.0 + 50.0 * k, 1.0) << k;
        EXPECT_NEAR(tones[k].length_ms, 50.0, 1.0) << k;
    }
}

TEST_F(Wav, HeaderStaysValidWhileRecordingAndTheExitFinishesIt) {
    host_env_put("BELLCOTE_SPEAKER", "wav:" + path_);
    sound_open();
    ASSERT_EQ(sound_backend(), SoundBackend::wav);
    advance_ms(10);
    sound(1000);
    advance_ms(30);
    silence();
    EXPECT_NEAR(samples().size() * 1000.0 / WAV_RATE, 40.0, 0.1);  // as if killed here
    advance_ms(60);
    host_run_exit_hooks();  // the way host_exit and the signals end it
    EXPECT_EQ(sound_backend(), SoundBackend::none);
    std::vector<std::uint8_t> s = samples();
    EXPECT_NEAR(s.size() * 1000.0 / WAV_RATE, 100.0, 0.1);
    int stretches = 0;
    std::vector<Segment> tones = tones_in(s, stretches);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].start_ms, 10.0, 0.1);
    EXPECT_NEAR(tones[0].length_ms, 30.0, 0.1);
    sound(800);  // after the end nothing more is written
    advance_ms(50);
    EXPECT_EQ(samples().size(), s.size());
}

TEST_F(Wav, FullDiskEndsTheRecordingWithAValidFile) {
    ASSERT_TRUE(sound_record_wav(path_));
    sound(1000);
    advance_ms(100);
    silence();  // writes the first 100 ms
    advance_ms(100);
    seam_short_write(1000);  // then the disk takes only 1000 more bytes
    seam_fail(SysCall::Write, ENOSPC);
    sound(800);
    advance_ms(100);
    silence();
    std::vector<std::uint8_t> s = samples();  // the header matches what is there
    EXPECT_EQ(s.size(), static_cast<std::size_t>(WAV_RATE / 10 + 1000));
    sound_close();
    EXPECT_EQ(samples().size(), s.size());
}

TEST_F(Wav, UnwritablePathFallsBackToTheBell) {
    host_env_put("BELLCOTE_SPEAKER", "wav:/nonexistent-dir/x.wav");
    sound_open();
    EXPECT_EQ(sound_backend(), SoundBackend::bell);
}

using Bell = bct::FreshPlatform;

TEST_F(Bell, OneBellPerRing) {
    host_env_put("BELLCOTE_SPEAKER", "bell");
    sound_open();
    ASSERT_EQ(sound_backend(), SoundBackend::bell);
    for (int ring = 0; ring < 3; ++ring) {
        for (int pair = 0; pair < 15; ++pair) {
            sound(800);
            advance_ms(50);
            sound(1000);
            advance_ms(50);
        }
        silence();
        advance_ms(1500);
    }
    EXPECT_EQ(term_bell_count(), 3);
}

TEST_F(Bell, ShortPausesDoNotRingAgain) {
    host_env_put("BELLCOTE_SPEAKER", "bell");
    sound_open();
    sound(800);
    advance_ms(100);
    silence();
    advance_ms(BELL_SILENCE_US / 1000 - 1);
    sound(800);
    EXPECT_EQ(term_bell_count(), 1);
    silence();
    advance_ms(BELL_SILENCE_US / 1000);
    sound(800);
    EXPECT_EQ(term_bell_count(), 2);
}

TEST_F(Bell, NoneIsSilent) {
    host_env_put("BELLCOTE_SPEAKER", "none");
    sound_open();
    sound(800);
    advance_ms(100);
    silence();
    EXPECT_EQ(term_bell_count(), 0);
    EXPECT_TRUE(sound_tones().empty());
}

}  // namespace
