// The FOSSIL driver over the platform's int 14h service.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/platform_state.h"
#include "serial/serial_fixture.h"

namespace {

using namespace bc;
using FossilDriver = sert::Serial;

const bc::FossilPort& com1() { return pf().fossil.ports[0]; }

TEST_F(FossilDriver, ReleasedWithThePartnerOfTheOpenThatAnswered) {
    struct Case { bool knows_activate; std::uint8_t release; } cases[] = {{true, 0x1D}, {false, 0x05}};
    for (auto c : cases) {
        pf().fossil.knows_activate = c.knows_activate;
        open(true);
        EXPECT_TRUE(com1().active);
        EXPECT_EQ(serial_state().fossil_release_fn, c.release);
        EXPECT_EQ(com1().flow, 0x0B);  // EBh: XON/XOFF both ways and CTS
        com_close();
        EXPECT_FALSE(com1().active) << c.knows_activate;
        EXPECT_FALSE(serial_state().fossil_active);
        serial_state().fossil_flow_mask = -1;
    }
}

TEST_F(FossilDriver, NoDriverEndsTheDoor) {
    pf().fossil.installed = false;
    serial_state().use_fossil = true;
    EXPECT_EQ(run([] { fossil_open(); }), 99);
    EXPECT_NE(read_file("$door.err").find("FOSSIL driver not present! COM channel: 1"), std::string::npos);
}

TEST_F(FossilDriver, AChannelWithoutAddressHasNoDriverEither) {
    serial_state().com_port = 5;
    serial_state().use_fossil = true;
    EXPECT_EQ(run([] { fossil_open(); }), 99);
    EXPECT_NE(read_file("$door.err").find("FOSSIL driver not present! COM channel: 0"), std::string::npos);
}

TEST_F(FossilDriver, SendsAndReceivesThroughTheSharedRing) {
    open(true);
    com_send("hi\xE3");
    EXPECT_EQ(line->out, "hi\xE3");
    line->in = "a\x0B\xE3";
    slices();
    EXPECT_TRUE(com_char_ready());
    EXPECT_EQ(com_read_char(), 'a');
    EXPECT_EQ(com_read_char(), 0x0B);        // Ctrl-K is a key here
    EXPECT_EQ(com_read_char(), LOST_CARRIER);  // and E3h reads as the end
    EXPECT_FALSE(com_char_ready());
}

TEST_F(FossilDriver, EightBitsEvenOnASevenBitLine) {
    open(true);
    serial_state().seven_bit = true;
    line->in = "\xC1";
    slices();
    EXPECT_EQ(received(), "\xC1");
}

TEST_F(FossilDriver, FlowIsToldOnlyWhenItChanges) {
    open(true);
    pf().fossil.ports[0].flow = 0;  // so a call would show
    com_send("x");
    EXPECT_EQ(com1().flow, 0);
    com_set_flow(false);
    EXPECT_EQ(com1().flow, 0x02);
    com_set_flow(true);
    EXPECT_EQ(com1().flow, 0x0B);
}

TEST_F(FossilDriver, PendingCorrectionForDriversThatCountOneLess) {
    struct Case { bool one_less; std::uint16_t adjust_after; } cases[] = {{true, 1}, {false, 0}};
    for (auto c : cases) {
        pf().fossil.free_one_less = c.one_less;
        serial_state().fossil_free_adjust = 1;
        open(true);
        EXPECT_EQ(fossil_pending(), 0);
        EXPECT_EQ(serial_state().fossil_free_adjust, c.adjust_after);
        line->room = 0;
        com_send("abc");  // one in the UART, two in the driver
        EXPECT_EQ(fossil_pending(), 2) << c.one_less;
        line->room = -1;
        com_drain();
        EXPECT_EQ(fossil_pending(), 0);
        com_close();
    }
}

TEST_F(FossilDriver, FullBufferRetriesTheSameCharacter) {
    open(true);
    line->room = 0;
    std::string text;
    for (int i = 0; i < 255; ++i) text += static_cast<char>('!' + i % 90);
    std::string fill(FOSSIL_BUFFER_SIZE + 1, '.');
    for (std::size_t i = 0; i < fill.size(); i += 200) com_send(fill.substr(i, 200));
    at_ms(2000, [this] { line->room = -1; });
    com_send(text);
    com_drain();
    EXPECT_EQ(line->out, fill + text);
}

TEST_F(FossilDriver, SendNeverAcceptedEndsAfterAMinute) {
    open(true);
    line->room = 0;
    com_send(std::string(FOSSIL_BUFFER_SIZE + 1, '.'));  // its buffer and the UART full
    std::int64_t t0 = elapsed_ms();
    com_send("more");
    EXPECT_GE(elapsed_ms() - t0, 60000);
    EXPECT_LT(elapsed_ms() - t0, 62000);
    EXPECT_NE(screen().find("Output given up while sending"), std::string::npos);
}

TEST_F(FossilDriver, SendNeverAcceptedEndsWithTheCarrier) {
    open(true);
    line->room = 0;
    com_send(std::string(FOSSIL_BUFFER_SIZE + 1, '.'));
    at_ms(500, [this] { line->up = false; });
    std::int64_t t0 = elapsed_ms();
    com_send("more");
    EXPECT_GE(elapsed_ms() - t0, 500);
    EXPECT_LT(elapsed_ms() - t0, 2000);
    EXPECT_NE(screen().find("carrier lost"), std::string::npos);
}

TEST_F(FossilDriver, CarrierAndDtr) {
    open(true);
    EXPECT_TRUE(com_carrier());
    com_lower_dtr();
    com_raise_dtr();
    EXPECT_EQ(line->dtr_changes, (std::vector<bool>{false, true}));
    line->up = false;
    slices();
    EXPECT_FALSE(com_carrier());
    EXPECT_EQ(com_read_char(), LOST_CARRIER);
}

}  // namespace
