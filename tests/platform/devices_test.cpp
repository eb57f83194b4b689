#include <gtest/gtest.h>

#include <vector>

#include "platform/devices/devices.h"
#include "platform/host/sound.h"
#include "support/fresh_platform.h"

namespace {

using namespace bc;
using Devices = bct::FreshPlatform;

void program_divisor(std::uint16_t divisor) {
    port_out(0x43, 0xB6);  // channel 2, low then high byte, square wave
    port_out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out(0x42, static_cast<std::uint8_t>(divisor >> 8));
}
void speaker_on() { port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) | 0x03)); }
void speaker_off() { port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) & ~0x03)); }

TEST_F(Devices, SpeakerTonesFromTheTimerAndTheGate) {
    std::int64_t t0 = host_monotonic_us();
    program_divisor(1193);
    EXPECT_FALSE(speaker_sounding());  // the gate is still closed
    speaker_on();
    EXPECT_TRUE(speaker_sounding());
    EXPECT_NEAR(speaker_frequency(), 1000.15, 0.01);
    advance_ms(50);
    program_divisor(1491);  // the second tone follows without a pause
    advance_ms(50);
    speaker_off();
    advance_ms(30);
    std::vector<ToneEvent> tones = sound_tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].divisor, 1193);
    EXPECT_EQ(tones[0].start_us, t0);
    EXPECT_EQ(tones[0].length_us, 50000);
    EXPECT_EQ(tones[1].divisor, 1491);
    EXPECT_NEAR(tones[1].frequency_hz, 800.26, 0.01);
    EXPECT_EQ(tones[1].start_us, t0 + 50000);
    EXPECT_EQ(tones[1].length_us, 50000);
}

TEST_F(Devices, OnlyBothGateBitsSoundTheSpeaker) {
    program_divisor(2000);
    struct { std::uint8_t bits; bool sounding; } cases[] = {{0x00, false}, {0x01, false}, {0x02, false}, {0x03, true}, {0xFF, true}, {0xFC, false}};
    for (auto c : cases) {
        port_out(0x61, c.bits);
        EXPECT_EQ(speaker_sounding(), c.sounding) << int(c.bits);
    }
}

TEST_F(Devices, PortSixtyOneReadsBackWhatWasWritten) {
    port_out(0x61, 0x4C);
    speaker_on();
    EXPECT_EQ(port_in(0x61), 0x4F);
    speaker_off();
    EXPECT_EQ(port_in(0x61), 0x4C);
}

TEST_F(Devices, NewCountTakesEffectWithItsHighByte) {
    program_divisor(1193);
    speaker_on();
    port_out(0x42, 0xD3);  // low byte of 1491
    EXPECT_EQ(speaker_divisor(), 1193);
    port_out(0x42, 0x05);
    EXPECT_EQ(speaker_divisor(), 1491);
    port_out(0x43, 0xB6);  // a new mode word stops the channel until a count comes
    EXPECT_FALSE(speaker_sounding());
    port_out(0x42, 0xA9);
    port_out(0x42, 0x04);
    EXPECT_EQ(speaker_divisor(), 1193);
    EXPECT_TRUE(speaker_sounding());
}

TEST_F(Devices, OtherTimerChannelsLeaveTheSpeakerAlone) {
    program_divisor(1193);
    speaker_on();
    port_out(0x43, 0x36);  // channel 0
    port_out(0x40, 0x00);
    port_out(0x40, 0x00);
    EXPECT_TRUE(speaker_sounding());
    EXPECT_EQ(speaker_divisor(), 1193);
}

// ---- the interrupt controller --------------------------------------------------

std::vector<int> g_calls;
bool g_if_in_handler = true;
bool g_eoi = true;
void handler3() {
    g_calls.push_back(3);
    g_if_in_handler = cpu_interrupts_enabled();
    if (g_eoi) port_out(0x20, 0x20);
}
void handler4() {
    g_calls.push_back(4);
    if (g_eoi) port_out(0x20, 0x20);
}

class Pic : public bct::FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        g_calls.clear();
        g_eoi = true;
        g_if_in_handler = true;
        set_vector(0x0B, handler3);
        set_vector(0x0C, handler4);
        port_out(0x21, static_cast<std::uint8_t>(port_in(0x21) & ~0x18));  // unmask IRQ 3 and 4
    }
};

TEST_F(Pic, DisabledInterruptsWaitForSti) {
    cpu_cli();
    pic_raise(4);
    port_in(0x21);  // port I/O with IF clear delivers nothing
    EXPECT_TRUE(g_calls.empty());
    cpu_sti();
    EXPECT_EQ(g_calls, std::vector<int>{4});
    EXPECT_TRUE(cpu_interrupts_enabled());
}

TEST_F(Pic, HandlerRunsWithInterruptsDisabled) {
    pic_raise(3);
    devices_poll();
    EXPECT_EQ(g_calls, std::vector<int>{3});
    EXPECT_FALSE(g_if_in_handler);
    EXPECT_TRUE(cpu_interrupts_enabled());
}

TEST_F(Pic, MaskedLineWaitsUntilUnmasked) {
    port_out(0x21, static_cast<std::uint8_t>(port_in(0x21) | 0x10));
    pic_raise(4);
    devices_poll();
    EXPECT_TRUE(g_calls.empty());
    port_out(0x21, static_cast<std::uint8_t>(port_in(0x21) & ~0x10));  // delivered at this port write
    EXPECT_EQ(g_calls, std::vector<int>{4});
}

TEST_F(Pic, LowerNumberFirstAndNothingNewBeforeEoi) {
    g_eoi = false;
    cpu_cli();
    pic_raise(4);
    pic_raise(3);
    cpu_sti();
    EXPECT_EQ(g_calls, std::vector<int>{3});  // IRQ 3 in service holds IRQ 4 back
    port_out(0x20, 0x0B);                     // OCW3: read the in-service register
    EXPECT_EQ(port_in(0x20), 0x08);
    port_out(0x20, 0x0A);  // and the request register
    EXPECT_EQ(port_in(0x20), 0x10);
    port_out(0x20, 0x20);  // EOI for IRQ 3: now IRQ 4
    EXPECT_EQ(g_calls, (std::vector<int>{3, 4}));
    pic_lower(3);
    pic_raise(3);  // a new edge, but IRQ 4 is in service: 3 has the higher priority
    EXPECT_EQ(g_calls, (std::vector<int>{3, 4}));
    devices_poll();
    EXPECT_EQ(g_calls, (std::vector<int>{3, 4, 3}));
}

TEST_F(Pic, LineHeldHighRequestsOnceAndDroppedLineWithdraws) {
    pic_raise(4);
    devices_poll();
    pic_raise(4);  // still high: no new edge
    devices_poll();
    EXPECT_EQ(g_calls, std::vector<int>{4});
    pic_lower(4);
    cpu_cli();
    pic_raise(4);
    pic_lower(4);  // gone before the CPU took it
    cpu_sti();
    EXPECT_EQ(g_calls, std::vector<int>{4});
}

TEST_F(Pic, SpecificEoiAndMissingHandler) {
    set_vector(0x0C, nullptr);
    pic_raise(4);
    devices_poll();  // nobody installed: acknowledged quietly
    port_out(0x20, 0x0B);
    EXPECT_EQ(port_in(0x20), 0x00);
    g_eoi = false;
    pic_raise(3);
    devices_poll();
    EXPECT_EQ(port_in(0x20), 0x08);
    port_out(0x20, 0x63);  // specific EOI for IRQ 3
    EXPECT_EQ(port_in(0x20), 0x00);
}

std::uint8_t g_last_out = 0;
std::uint16_t g_last_port = 0;
std::uint8_t fake_read(void*, std::uint16_t port) { return static_cast<std::uint8_t>(port & 0xFF); }
void fake_write(void*, std::uint16_t port, std::uint8_t v) {
    g_last_port = port;
    g_last_out = v;
}

TEST_F(Devices, PortRangesGoToTheirDevice) {
    EXPECT_EQ(port_in(0x2A8), 0xFF);  // nothing there yet
    ASSERT_TRUE(port_map(0x3F8, 8, fake_read, fake_write));
    EXPECT_EQ(port_in(0x3FD), 0xFD);
    port_out(0x3F9, 0x0F);
    EXPECT_EQ(g_last_port, 0x3F9);
    EXPECT_EQ(g_last_out, 0x0F);
    EXPECT_EQ(port_in(0x400), 0xFF);
    EXPECT_EQ(port_in(0x3F7), 0xFF);
    ASSERT_TRUE(port_map(0x3F8, 2, fake_read, fake_write));  // claimed again, narrower
    EXPECT_EQ(port_in(0x3F9), 0xF9);
    EXPECT_EQ(port_in(0x3FD), 0xFF);
}

}  // namespace
