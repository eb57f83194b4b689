// Carrier watch and modem control over the UART driver and a scripted modem.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "display/output.h"
#include "input/carrier.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/devices/uart.h"
#include "runtime/local_screen.h"
#include "serial/serial_fixture.h"

namespace {

using namespace bc;

// A modem after the caller has gone: every command (a line ending in CR)
// is answered with the next scripted reply.
class Modem : public bct::MemoryLine {
public:
    std::deque<std::string> replies;
    int commands = 0;
    int write(const std::uint8_t* buf, int n) override {
        int taken = MemoryLine::write(buf, n);
        for (int i = 0; i < taken; ++i)
            if (buf[i] == '\r') {
                ++commands;
                if (!replies.empty()) {
                    in += replies.front();
                    replies.pop_front();
                }
            }
        return taken;
    }
};

class Carrier : public sert::Serial {
protected:
    void SetUp() override {
        Serial::SetUp();
        auto m = std::make_unique<Modem>();
        modem = m.get();
        line_attach(1, std::move(m));
        line = modem;
        set_sys_text(SYS_CONNECT_SPEED, "38400");
        set_sys_text(SYS_PORT_SPEED, "38400");
        savestr(pcbfiles_state().cfg.off_hook_command, "ATH1");
        open();
    }
    void hang_up() {
        line->up = false;
        uart_serve_all();
    }
    // The milliseconds fn took on the virtual clock.
    std::int64_t timed(const std::function<void()>& fn) {
        std::int64_t t0 = elapsed_ms();
        fn();
        return elapsed_ms() - t0;
    }
    Modem* modem = nullptr;
};

TEST_F(Carrier, HangUpWaitsLongerWhenTheModemSpeedsDiffer) {
    struct Case { const char* connect; const char* port; bool local; std::int64_t ms; } cases[] = {
        {"38400", "38400", false, 100 + 500}, {"2400 ", "19200", false, 5000 + 500}, {"2400 ", "19200", true, 100 + 500}};
    for (auto c : cases) {
        set_sys_text(SYS_CONNECT_SPEED, c.connect);
        set_sys_text(SYS_PORT_SPEED, c.port);
        pcbfiles_state().local_mode = c.local;
        env("NOCD", c.local ? "1" : "");  // a local caller's port is 0: NOCD keeps the steps going
        line->dtr_changes.clear();
        std::int64_t ms = timed([] { drop_carrier(); });
        EXPECT_GE(ms, c.ms) << c.connect << c.port << c.local;
        EXPECT_LT(ms, c.ms + 100) << c.connect << c.port << c.local;
        if (!c.local) {
            EXPECT_EQ(line->dtr_changes, std::vector<bool>{false});
        }
        com_raise_dtr();
    }
    EXPECT_EQ(row(1), "Drop Carrier ....  Drop Carrier ....  Drop Carrier ....");
}

TEST_F(Carrier, HangUpAfterTheCallerWentOnlySaysSo) {
    hang_up();
    drop_carrier();
    EXPECT_EQ(row(1), "Drop Carrier .");
    EXPECT_TRUE(line->dtr_changes.empty());
}

TEST_F(Carrier, HangUpSendsQueuedOutputFirst) {
    line->in = "\x13";  // paused by the caller
    slices();
    com_send("bye");
    EXPECT_EQ(line->out, "");
    drop_carrier();
    EXPECT_EQ(line->out, "bye");
}

TEST_F(Carrier, OffHookSkipsTheModemsEchoAndTakesOk) {
    hang_up();
    modem->replies = {"ATH1\r\nOK\r\n"};
    go_off_hook();
    EXPECT_EQ(modem->commands, 1);
    EXPECT_EQ(line->out, "ATH1\r");
    EXPECT_EQ(row(1), "Going Off-Hook ... ATH1 OK");
    EXPECT_EQ(where_x(), 1);  // and a line end
}

TEST_F(Carrier, OffHookWithoutAnswerStopsAtTheFirstQuestionMark) {
    hang_up();
    std::int64_t ms = timed([] { go_off_hook(); });
    EXPECT_EQ(modem->commands, 1);
    EXPECT_EQ(row(1), "Going Off-Hook ... ?");
    EXPECT_GE(ms, 400 + 500 + 1000);
}

TEST_F(Carrier, OffHookTriesSixTimesAgainstErrors) {
    hang_up();
    for (int i = 0; i < 10; ++i) modem->replies.push_back("ERROR\r\n");
    go_off_hook();
    EXPECT_EQ(modem->commands, 6);
    EXPECT_EQ(line->dtr_changes.size(), 12u);  // a DTR pulse before each attempt
}

TEST_F(Carrier, OffHookReturnsWhenTheCarrierAnswersThePulse) {
    go_off_hook();
    EXPECT_EQ(modem->commands, 0);
    EXPECT_EQ(row(1), "Going Off-Hook ...");
}

TEST_F(Carrier, OffHookNeedsAPortAndACaller) {
    hang_up();
    pcbfiles_state().local_mode = true;
    go_off_hook();
    serial_state().com_port = 0;
    pcbfiles_state().local_mode = false;
    go_off_hook();
    EXPECT_EQ(modem->commands, 0);
    EXPECT_EQ(row(1), "");
}

TEST_F(Carrier, ModemResponses) {
    struct Case { const char* bytes; const char* response; } cases[] = {
        {"OK\r\n", "OK"}, {"O\nK\r\n", "OK"}, {"\r\n\x01NO CARRIER\r\n", "NO CARRIER"}, {"AB", "AB?"}, {"", "?"}};
    for (auto c : cases) {
        line->in = c.bytes;
        read_modem_response();
        EXPECT_EQ(input_state().answer_line, c.response) << c.bytes;
        line->in.clear();
        received();
    }
}

// The ring loop's key test: a call whose carrier is gone has a key waiting.
TEST_F(Carrier, AKeyIsAvailableOnceTheCarrierIsGone) {
    EXPECT_FALSE(key_available());
    hang_up();
    EXPECT_TRUE(key_available());
    EXPECT_FALSE(input_state().forced_logoff);  // asking only looks
}

TEST_F(Carrier, LossWaitsASecondAndEndsTheCall) {
    hang_up();
    std::int64_t ms = timed([] { check_carrier(); });
    EXPECT_GE(ms, 1000);
    EXPECT_TRUE(input_state().forced_logoff);
    EXPECT_NE(screen().find("Carrier Lost ..."), std::string::npos);
}

// The message is the modes' own: shown (and logged) for a caller start
// and mode N, never for the others.
TEST_F(Carrier, TheLossMessageByModeLetter) {
    struct Case { char mode; bool shown; } cases[] = {{'-', true}, {'N', true}, {'R', false}, {'G', false}, {'K', false}};
    hang_up();
    for (auto c : cases) {
        local_clear_screen();
        lifecycle_state().mode_letter = c.mode;
        lifecycle_state().logoff_marker = LOGOFF_PENDING;
        input_state().forced_logoff = false;
        check_carrier();
        EXPECT_TRUE(input_state().forced_logoff) << c.mode;
        EXPECT_EQ(screen().find("Carrier Lost ...") != std::string::npos, c.shown) << c.mode << "\n" << screen();
    }
}

TEST_F(Carrier, CarrierBackWithinTheSecondStillEndsTheCallQuietly) {
    hang_up();
    at_ms(300, [this] { line->up = true; });
    check_carrier();
    EXPECT_TRUE(input_state().forced_logoff);
    EXPECT_EQ(screen().find("Carrier Lost"), std::string::npos);
}

TEST_F(Carrier, NoMessageOrWaitOutsideTheModesOrAfterTheLogoff) {
    struct Case { char mode; std::int16_t marker; bool forced; std::int64_t min_ms; } cases[] = {
        {'K', LOGOFF_PENDING, false, 1000}, {'-', LOGOFF_DONE, false, 0}, {'-', LOGOFF_PENDING, true, 0}};
    hang_up();
    for (auto c : cases) {
        lifecycle_state().mode_letter = c.mode;
        lifecycle_state().logoff_marker = c.marker;
        input_state().forced_logoff = c.forced;
        std::int64_t ms = timed([] { check_carrier(); });
        EXPECT_GE(ms, c.min_ms) << c.mode;
        EXPECT_LT(ms, c.min_ms + 100) << c.mode;
        EXPECT_TRUE(input_state().forced_logoff);
    }
    EXPECT_EQ(screen().find("Carrier Lost"), std::string::npos);
}

// A caller who stays on the line but takes nothing: the first wait for
// room that runs out ends the call as a lost carrier does, with either
// driver, instead of every later line waiting as long again.
class CarrierOfADriver : public Carrier, public ::testing::WithParamInterface<bool> {};

TEST_P(CarrierOfADriver, ACallerWhoTakesNothingForAMinuteIsLost) {
    if (GetParam()) {
        com_close();
        open(true);
    }
    line->room = 0;
    std::int64_t ms = timed([] {
        for (int n = 0; n < 100 && !input_state().forced_logoff; ++n) display_line(std::string(250, 'x'));
    });
    EXPECT_TRUE(input_state().forced_logoff);
    EXPECT_GE(ms, 60000);
    EXPECT_LT(ms, 63000);  // the minute, and the second the carrier watch waits
    EXPECT_NE(screen().find("Carrier Lost ..."), std::string::npos);
    EXPECT_EQ(line->dtr_changes, std::vector<bool>{false});  // hung up
    // Nothing waits any more: the logoff's output goes nowhere at once.
    line->room = -1;
    EXPECT_LT(timed([] {
                  display_line(std::string(250, 'y'));
                  com_drain();
              }),
              100);
    EXPECT_EQ(line->out.find('y'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CarrierOfADriver, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fossil" : "Uart"; });

TEST_F(Carrier, APresentCarrierChangesNothing) {
    check_carrier();
    EXPECT_FALSE(input_state().forced_logoff);
}

}  // namespace
