// The interrupt-driven UART driver over the 16550 model.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/display_state.h"
#include "display/output.h"
#include "input/input_state.h"
#include "platform/devices/uart.h"
#include "platform/platform.h"
#include "runtime/local_screen.h"
#include "serial/serial_fixture.h"

namespace {

using namespace bc;
using Uart = sert::Serial;

constexpr std::uint16_t COM1 = 0x3F8;

TEST_F(Uart, OpenTakesTheInterruptAndCloseGivesEverythingBack) {
    port_out(COM1 + UART_LCR, 0x80 | 0x03);  // left with the divisor latch on
    port_out(COM1 + UART_IER, 0x00);
    std::uint8_t mask = port_in(0x21);
    open();
    EXPECT_EQ(get_vector(0x0C), &uart_isr);
    EXPECT_EQ(port_in(COM1 + UART_IER), IER_RDA | IER_THRE);
    EXPECT_EQ(port_in(COM1 + UART_LCR), 0x03);
    EXPECT_EQ(port_in(COM1 + UART_MCR) & (MCR_DTR | MCR_RTS | MCR_OUT2), MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_EQ(port_in(COM1 + UART_IIR) & IIR_FIFOS, IIR_FIFOS);
    EXPECT_EQ(port_in(0x21) & 0x10, 0);
    port_out(0x21, static_cast<std::uint8_t>(port_in(0x21) ^ 0x01));  // someone else's bit meanwhile
    com_close();
    EXPECT_EQ(get_vector(0x0C), nullptr);
    EXPECT_EQ(port_in(COM1 + UART_IER), 0x00);
    EXPECT_EQ(port_in(COM1 + UART_LCR), 0x83);
    EXPECT_EQ(port_in(0x21), mask ^ 0x01);
    EXPECT_EQ(port_in(COM1 + UART_IIR) & IIR_FIFOS, 0);
    EXPECT_EQ(serial_state().com_base, NO_COM_BASE);
}

TEST_F(Uart, No16550LeavesTheFifoControlAlone) {
    env("NO16550", "on");
    open();
    EXPECT_EQ(port_in(COM1 + UART_IIR) & IIR_FIFOS, 0);
    port_out(COM1 + UART_FCR, 0x01);  // the BBS's FIFO setting stays after close
    com_close();
    EXPECT_EQ(port_in(COM1 + UART_IIR) & IIR_FIFOS, IIR_FIFOS);
}

TEST_F(Uart, PortSelection) {
    struct Case { int port; const char* base; const char* irq; int com_port; std::uint16_t com_base; int com_irq; } cases[] = {
        {1, "", "", 1, 0x3F8, 4},       {1, "1016", "4", 1, 0x3F8, 4}, {1, "0x3F8", "", 1, 38, 4},
        {5, "", "", 0, NO_COM_BASE, -1}, {6, "", "3", 0, NO_COM_BASE, -1}, {5, "1000", "4", 5, 0x3E8, 4},
        {7, "", "", 7, 0x2E8, 5},       {2, "", "9", 0, NO_COM_BASE, -1}, {9, "", "", 0, NO_COM_BASE, -1},
    };
    for (auto c : cases) {
        serial_state() = SerialState{};
        serial_state().com_port = static_cast<std::int16_t>(c.port);
        env("COMBASE", c.base);
        env("COMIRQ", c.irq);
        uart_select_port();
        EXPECT_EQ(serial_state().com_port, c.com_port) << c.port << " " << c.base << " " << c.irq;
        EXPECT_EQ(serial_state().com_base, c.com_base) << c.port << " " << c.base << " " << c.irq;
        EXPECT_EQ(serial_state().com_irq, c.com_irq) << c.port << " " << c.base << " " << c.irq;
    }
}

TEST_F(Uart, SendsAndReceivesThroughTheInterrupt) {
    open();
    com_send("hello");
    EXPECT_EQ(line->out, "hello");
    line->in = "abc";
    slices();
    EXPECT_EQ(received(), "abc");
}

TEST_F(Uart, WhatCameBeforeTheOpenEndsIsDropped) {
    line->in = "early";
    port_out(COM1 + UART_FCR, 0x01);
    uart_serve_all();  // in the UART before the door opened it
    open();
    slices();
    EXPECT_EQ(received(), "");
}

TEST_F(Uart, ReceiveRingHoldsThreeThousand) {
    open();
    std::string in;
    for (int i = 0; i < 3100; ++i) in += static_cast<char>('a' + i % 26);
    line->in = in;
    slices(300);
    EXPECT_TRUE(line->in.empty());  // taken from the line, the rest dropped at the ring
    EXPECT_EQ(serial_state().rx_ring.count, 3000);
    EXPECT_EQ(received(), in.substr(0, 3000));
}

TEST_F(Uart, BytesWithLineErrorsAreDropped) {
    open();
    for (std::uint8_t e : {LSR_OE, LSR_PE, LSR_FE, LSR_BI}) {
        uart_inject(1, 'x', e);
        slices();
        EXPECT_EQ(received(), "") << int(e);
    }
    uart_inject(1, 'y', 0);
    slices();
    EXPECT_EQ(received(), "y");
}

TEST_F(Uart, PauseCharacterStopsOutputAndAnyByteResumesIt) {
    open();
    struct Case { bool flow; char pause; char resume; } cases[] = {{true, 0x13, 0x11}, {true, 0x13, 'r'}, {false, 0x00, 0x13}};
    for (auto c : cases) {
        com_set_flow(c.flow);
        line->out.clear();
        line->in = std::string(1, c.pause);
        slices();
        uart_send("held");
        EXPECT_EQ(line->out, "") << int(c.pause);
        line->in = std::string(1, c.resume);
        slices();
        EXPECT_EQ(line->out, "held") << int(c.resume);
        EXPECT_EQ(received(), "") << int(c.resume);  // neither byte is input
    }
}

TEST_F(Uart, LostCarrierCodeAndCtrlKNeverReachTheRing) {
    open();
    line->in = "a\xE3" "b";
    slices();
    EXPECT_EQ(received(), "ab");  // dropped alone, the bytes around it kept
    line->room = 0;  // output stays queued
    com_send("queued");
    display_state().type_ahead = "t";
    line->in = "a\xE3" "b\x0B" "c";
    slices();
    EXPECT_EQ(serial_state().tx_ring.count, 0);  // Ctrl-K threw the output away
    EXPECT_EQ(display_state().line_count, LINES_ABORT_REQUESTED);
    EXPECT_TRUE(display_state().type_ahead.empty());
    EXPECT_EQ(received(), "c");  // and what had been received
}

TEST_F(Uart, SevenBitLineClearsTheTopBit) {
    open();
    line->in = "\xC1\x42";
    slices();
    serial_state().seven_bit = true;
    EXPECT_EQ(received(), "AB");
}

TEST_F(Uart, QueuingAboveTwentySevenHundredWaitsForTwentyFourHundred) {
    open();
    line->room = 0;
    std::string chunk(100, 'q');
    for (int i = 0; i < 27; ++i) uart_send(chunk);
    uart_send("xy");
    ASSERT_EQ(serial_state().tx_ring.count, 2701);  // and one in the UART
    at_ms(1000, [this] { line->room = 400; });
    std::int64_t t0 = elapsed_ms();
    uart_send(std::string(255, 'z'));
    EXPECT_GE(elapsed_ms() - t0, 1000);
    EXPECT_LE(serial_state().tx_ring.count - 255, 2400);
    line->room = -1;
    com_drain();
    EXPECT_EQ(line->out, std::string(2700, 'q') + "xy" + std::string(255, 'z'));
}

// A line end waits for room as long as more than 2400 bytes are queued
// (here held by CTS), and not when 2400 or fewer are.
TEST_F(Uart, ALineEndWaitsWhileMoreThanTwentyFourHundredAreQueued) {
    open();
    struct Case { int queued; bool waits; } cases[] = {{2400, false}, {2401, true}, {2600, true}};
    for (auto c : cases) {
        line->clear_to_send = false;
        uart_serve_all();
        for (int n = c.queued; n > 0; n -= 100) uart_send(std::string(static_cast<std::size_t>(std::min(n, 100)), 'q'));
        ASSERT_EQ(serial_state().tx_ring.count, c.queued);
        at_ms(1000, [this] { line->clear_to_send = true; });
        std::int64_t t0 = elapsed_ms();
        newline();
        EXPECT_EQ(elapsed_ms() - t0 >= 1000, c.waits) << c.queued;
        line->clear_to_send = true;
        com_drain();
        delay_ms(1100);  // past the hand-over, also when it was not needed
    }
}

// A caller's paste, far more than the ring holds, reaches a door that
// keeps taking its keys whole: the line brings them no faster than a wait
// at a time, as a real line would, instead of overflowing the ring.
TEST_F(Uart, APasteReachesADoorThatKeepsReadingWhole) {
    open();
    std::string paste;
    for (int i = 0; i < 10000; ++i) paste += static_cast<char>('a' + i % 26);
    line->in = paste + "\r";
    std::string got;
    for (int waits = 0; waits < 1000 && got.size() < paste.size() + 1; ++waits) {
        got += received();
        slices();
    }
    EXPECT_EQ(got.size(), paste.size() + 1);
    EXPECT_TRUE(got == paste + "\r") << "keys lost or out of order";
}

// A caller who floods the line with keys: the handler still sends each
// text whole, not a byte per time slice while the keys come in.
TEST_F(Uart, OutputGoesOutWholeWhileTheCallerFloodsTheLine) {
    open();
    line->in = std::string(10000, 'k');
    slices();
    line->writes = 0;
    std::int64_t t0 = elapsed_ms();
    for (int i = 0; i < 10; ++i) {
        uart_send(std::string(100, 'o'));
        com_drain();
    }
    EXPECT_EQ(line->out, std::string(1000, 'o'));
    EXPECT_LE(line->writes, 20);  // the driver's first byte, then the handler's rest
    EXPECT_LT(elapsed_ms() - t0, 100);
}

// The handler sends a byte per interrupt faster than the line takes them:
// what the line refused waits, and nothing is lost, doubled or reordered.
TEST_F(Uart, ALineThatRefusesBytesWhileTheHandlerSendsGetsThemAllInOrder) {
    open();
    line->room = 1000;
    at_ms(500, [this] { line->room = 700; });
    at_ms(1000, [this] { line->room = -1; });
    std::string sent;
    for (int i = 0; sent.size() < 9000; ++i) {
        std::string text;
        for (int j = 0; j < 250; ++j) text += static_cast<char>((i * 7 + j) % 251 + 1);
        uart_send(text);
        sent += text;
    }
    com_drain();
    EXPECT_EQ(line->out.size(), sent.size());
    EXPECT_TRUE(line->out == sent) << "bytes lost, doubled or out of order";
}

TEST_F(Uart, FlowMarkerWhileCtsIsLow) {
    open();
    line->clear_to_send = false;
    uart_serve_all();
    struct Case { int column; bool shown; } cases[] = {{10, true}, {72, false}};
    for (auto c : cases) {
        local_clear_screen();
        con_write(std::string(static_cast<std::size_t>(c.column - 1), '.'));
        com_send("x");
        at_ms(200, [this, c] {
            EXPECT_EQ(row(1).find("[FLOW]"), c.shown ? std::size_t(c.column - 1) : std::string::npos) << screen();
            EXPECT_EQ(where_x(), c.column);  // the marker leaves the cursor where it was
            line->clear_to_send = true;
        });
        com_drain();
        EXPECT_EQ(where_x(), c.column);
        EXPECT_EQ(row(1).find("[FLOW]"), std::string::npos);  // erased again
        line->clear_to_send = false;
        uart_serve_all();
    }
}

TEST_F(Uart, WaitUnderCtsEndsAfterAMinute) {
    open();
    line->clear_to_send = false;
    uart_serve_all();
    com_send("stuck");
    std::int64_t t0 = elapsed_ms();
    com_drain();
    EXPECT_GE(elapsed_ms() - t0, 60000);
    EXPECT_LT(elapsed_ms() - t0, 62000);
    EXPECT_EQ(serial_state().tx_ring.count, 0);
    EXPECT_NE(screen().find("Output given up while sending"), std::string::npos);
}

TEST_F(Uart, WaitUnderCtsEndsWithTheCarrier) {
    open();
    line->clear_to_send = false;
    uart_serve_all();
    com_send("stuck");
    at_ms(500, [this] { line->up = false; });
    std::int64_t t0 = elapsed_ms();
    com_drain();
    EXPECT_LT(elapsed_ms() - t0, 1000);
    EXPECT_NE(screen().find("carrier lost"), std::string::npos);
}

TEST_F(Uart, ReadingGivesLostCarrierWhenTheLineGoes) {
    open();
    at_ms(300, [this] { line->up = false; });
    EXPECT_EQ(com_read_char(), LOST_CARRIER);
}

TEST_F(Uart, DtrGoesToTheLine) {
    open();
    com_lower_dtr();
    com_raise_dtr();
    EXPECT_EQ(line->dtr_changes, (std::vector<bool>{false, true}));
}

}  // namespace
