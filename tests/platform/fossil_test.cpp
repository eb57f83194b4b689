// The int 14h FOSSIL service over the channel's UART and a line in memory.
#include <gtest/gtest.h>

#include <string>

#include "platform/devices/uart.h"
#include "platform/fossil/fossil.h"
#include "platform/platform.h"
#include "platform/platform_state.h"
#include "support/fresh_platform.h"
#include "support/memory_line.h"

namespace {

using namespace bc;

class Fossil : public bct::FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        line = bct::attach_memory_line(2);
    }
    // A call on COM2 (DX = 1).
    static Regs call(std::uint8_t fn, std::uint8_t al = 0, std::uint16_t dx = 1) {
        Regs r;
        r.set_ah(fn);
        r.set_al(al);
        r.dx = dx;
        intr(0x14, r);
        return r;
    }
    static Regs info(std::uint8_t* rec, std::uint16_t size) {
        Regs r;
        r.set_ah(FOSSIL_INFO);
        r.cx = size;
        r.dx = 1;
        set_es_di(r, rec);
        intr(0x14, r);
        return r;
    }
    static std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
    bct::MemoryLine* line = nullptr;
};

TEST_F(Fossil, WhoAnswersTheInitialisation) {
    EXPECT_EQ(call(FOSSIL_ACTIVATE).ax, FOSSIL_SIGNATURE);
    EXPECT_EQ(call(FOSSIL_INIT).ax, FOSSIL_SIGNATURE);
    EXPECT_NE(call(FOSSIL_INIT, 0, 4).ax, FOSSIL_SIGNATURE);  // COM5: no port there
    pf().fossil.knows_activate = false;
    EXPECT_EQ(call(FOSSIL_ACTIVATE).ax, FOSSIL_ACTIVATE << 8);  // left as it was
    EXPECT_EQ(call(FOSSIL_INIT).ax, FOSSIL_SIGNATURE);
    pf().fossil.installed = false;
    EXPECT_EQ(call(FOSSIL_INIT).ax, FOSSIL_INIT << 8);
}

TEST_F(Fossil, NothingAnswersBeforeInitialisationOrAfterRelease) {
    EXPECT_EQ(call(FOSSIL_STATUS).ax, FOSSIL_STATUS << 8);
    call(FOSSIL_INIT);
    EXPECT_EQ(call(FOSSIL_STATUS).al() & 0x88, 0x88);
    call(FOSSIL_DEINIT);
    EXPECT_EQ(call(FOSSIL_STATUS).ax, FOSSIL_STATUS << 8);
}

TEST_F(Fossil, SendsThroughItsBufferAsTheLineTakes) {
    call(FOSSIL_INIT);
    EXPECT_EQ(call(FOSSIL_SEND_NO_WAIT, 'h').ax, 1);
    EXPECT_EQ(line->out, "h");
    line->room = 0;
    int taken = 0;
    while (call(FOSSIL_SEND_NO_WAIT, 'x').ax == 1) ++taken;
    EXPECT_EQ(taken, FOSSIL_BUFFER_SIZE + 1);  // its buffer and the UART's holding register
    std::uint8_t rec[FOSSIL_INFO_SIZE];
    info(rec, sizeof rec);
    EXPECT_EQ(word(rec + 12), FOSSIL_BUFFER_SIZE);
    EXPECT_EQ(word(rec + 14), 0);
    EXPECT_EQ(call(FOSSIL_STATUS).ah() & 0x60, 0);
    line->room = -1;
    host_idle();  // sent on while the door waits
    EXPECT_EQ(line->out.size(), 1u + FOSSIL_BUFFER_SIZE + 1);
    info(rec, sizeof rec);
    EXPECT_EQ(word(rec + 14), FOSSIL_BUFFER_SIZE);
    EXPECT_EQ(call(FOSSIL_STATUS).ah() & 0x60, 0x60);
}

TEST_F(Fossil, InformationRecord) {
    call(FOSSIL_INIT);
    line->in = "abc";
    uart_serve_all();
    std::uint8_t rec[FOSSIL_INFO_SIZE + 2] = {};
    rec[FOSSIL_INFO_SIZE] = 0xEE;
    EXPECT_EQ(info(rec, FOSSIL_INFO_SIZE + 2).ax, FOSSIL_INFO_SIZE);
    EXPECT_EQ(rec[FOSSIL_INFO_SIZE], 0xEE);
    EXPECT_EQ(word(rec), FOSSIL_INFO_SIZE);
    EXPECT_EQ(rec[2], 5);
    EXPECT_NE(far_resolve(FarPtr{word(rec + 6), word(rec + 4)}), nullptr);
    EXPECT_EQ(word(rec + 8), FOSSIL_BUFFER_SIZE);
    EXPECT_EQ(word(rec + 10), FOSSIL_BUFFER_SIZE - 3);
    EXPECT_EQ(rec[18], 0x23);  // 38400 bps, 8N1 as the port was left
    pf().fossil.free_one_less = true;
    info(rec, FOSSIL_INFO_SIZE);
    EXPECT_EQ(word(rec + 14), FOSSIL_BUFFER_SIZE - 1);
    EXPECT_EQ(info(rec, 4).ax, 4);
}

TEST_F(Fossil, ReceivesWithAndWithoutWaiting) {
    call(FOSSIL_INIT);
    EXPECT_EQ(call(FOSSIL_RECEIVE_NO_WAIT).ax, 0xFFFF);
    line->in = "ok";
    uart_serve_all();
    Regs r = call(FOSSIL_RECEIVE_NO_WAIT);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(r.al(), 'o');
    EXPECT_EQ(call(FOSSIL_STATUS).ah() & 0x01, 0x01);
    EXPECT_EQ(call(FOSSIL_RECEIVE_WAIT).ax, 'k');
    line->up = false;
    EXPECT_EQ(call(FOSSIL_RECEIVE_WAIT).ah(), 0x80);  // the carrier went: no byte
}

TEST_F(Fossil, CarrierInStatusBitSeven) {
    call(FOSSIL_INIT);
    EXPECT_EQ(call(FOSSIL_STATUS).al() & 0x80, 0x80);
    line->up = false;
    uart_serve_all();
    EXPECT_EQ(call(FOSSIL_STATUS).al() & 0x80, 0);
}

TEST_F(Fossil, FlowMaskHoldsOutput) {
    call(FOSSIL_INIT);
    call(FOSSIL_FLOW, 0xEB);
    line->in = "\x13" "a";
    uart_serve_all();
    call(FOSSIL_SEND_NO_WAIT, '1');
    EXPECT_EQ(line->out, "");
    EXPECT_EQ(call(FOSSIL_RECEIVE_NO_WAIT).al(), 'a');  // XOFF is the driver's, not data
    line->in = "\x11";
    uart_serve_all();
    call(FOSSIL_STATUS);
    EXPECT_EQ(line->out, "1");
    EXPECT_EQ(call(FOSSIL_RECEIVE_NO_WAIT).ax, 0xFFFF);
    line->clear_to_send = false;
    uart_serve_all();
    call(FOSSIL_SEND_NO_WAIT, '2');
    EXPECT_EQ(line->out, "1");
    call(FOSSIL_FLOW, 0xF0);  // no flow control: sent regardless
    EXPECT_EQ(line->out, "12");
    line->in = "\x13";
    uart_serve_all();
    EXPECT_EQ(call(FOSSIL_RECEIVE_NO_WAIT).ax, 0x13);
}

TEST_F(Fossil, BreakKeysAreDataWithTheWatchOff) {
    call(FOSSIL_INIT);
    EXPECT_EQ(call(FOSSIL_BREAK_CHECK, 0x01).ax, 0);
    line->in = "\x0B";
    uart_serve_all();
    EXPECT_EQ(call(FOSSIL_BREAK_CHECK, 0x00).ax, 1);
    EXPECT_EQ(call(FOSSIL_RECEIVE_NO_WAIT).al(), 0x0B);
    line->in = "\x03";
    uart_serve_all();
    EXPECT_EQ(call(FOSSIL_BREAK_CHECK, 0x00).ax, 0);
}

TEST_F(Fossil, DtrAndPurges) {
    call(FOSSIL_INIT);
    call(FOSSIL_DTR, 0);
    call(FOSSIL_DTR, 1);
    EXPECT_EQ(line->dtr_changes, (std::vector<bool>{false, true}));
    line->room = 0;
    call(FOSSIL_SEND_NO_WAIT, 'a');
    call(FOSSIL_SEND_NO_WAIT, 'b');
    call(FOSSIL_PURGE_OUTPUT);
    line->room = -1;
    uart_serve_all();
    call(FOSSIL_STATUS);
    EXPECT_EQ(line->out, "a");  // the UART had taken it already
    line->in = "zz";
    uart_serve_all();
    call(FOSSIL_STATUS);
    call(FOSSIL_PURGE_INPUT);
    EXPECT_EQ(call(FOSSIL_RECEIVE_NO_WAIT).ax, 0xFFFF);
}

}  // namespace
