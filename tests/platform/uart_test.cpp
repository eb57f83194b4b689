// The 16550 model at register level, over a line in memory.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/devices/devices.h"
#include "platform/devices/uart.h"
#include "platform/host/line_stream.h"
#include "platform/platform.h"
#include "support/bounded.h"
#include "support/fresh_platform.h"
#include "support/memory_line.h"

namespace {

using namespace bc;

constexpr std::uint16_t COM1 = 0x3F8;

std::vector<std::uint8_t> g_iir;  // what the handler found, one entry per identification
void com1_handler() {
    for (;;) {
        std::uint8_t id = port_in(COM1 + UART_IIR);
        g_iir.push_back(id);
        if (id & IIR_NONE) break;
        if ((id & 0x0E) == IIR_RDA || (id & 0x0E) == IIR_TIMEOUT) port_in(COM1 + UART_RBR);
        if ((id & 0x0E) == IIR_RLS) port_in(COM1 + UART_LSR);
        if ((id & 0x0E) == IIR_MS) port_in(COM1 + UART_MSR);
        if (g_iir.size() > 100) break;
    }
    port_out(0x20, 0x20);
}

class Uart16550 : public bct::FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        g_iir.clear();
        line = bct::attach_memory_line(1);
    }
    static std::uint8_t in(std::uint16_t reg) { return port_in(COM1 + reg); }
    static void out(std::uint16_t reg, std::uint8_t v) { port_out(COM1 + reg, v); }
    // Hands the interrupt to com1_handler, as the door's open does.
    static void enable_irq4(std::uint8_t ier) {
        set_vector(0x0C, com1_handler);
        out(UART_MCR, static_cast<std::uint8_t>(in(UART_MCR) | MCR_OUT2));
        out(UART_IER, ier);
        port_out(0x21, static_cast<std::uint8_t>(port_in(0x21) & ~0x10));
    }
    std::string read_all() {
        std::string s;
        while (in(UART_LSR) & LSR_DR) s += static_cast<char>(in(UART_RBR));
        return s;
    }
    bct::MemoryLine* line = nullptr;
};

TEST_F(Uart16550, DivisorLatchIsKeptAndNeverSlowsTheLine) {
    out(UART_LCR, LCR_DLAB | 0x03);
    out(UART_DLL, 0x80);
    out(UART_DLM, 0x01);  // 300 bps
    EXPECT_EQ(in(UART_DLL), 0x80);
    EXPECT_EQ(in(UART_DLM), 0x01);
    EXPECT_EQ(uart_divisor(1), 0x180);
    out(UART_LCR, 0x1B);  // 8E1, latch off
    EXPECT_EQ(in(UART_LCR), 0x1B);
    std::int64_t t0 = host_monotonic_us();
    for (char c : std::string("fast")) out(UART_THR, static_cast<std::uint8_t>(c));
    EXPECT_EQ(line->out, "fast");
    EXPECT_EQ(host_monotonic_us(), t0);
    EXPECT_EQ(uart_divisor(1), 0x180);
}

TEST_F(Uart16550, ScratchRegisterHoldsAByte) {
    out(UART_SCR, 0x5A);
    EXPECT_EQ(in(UART_SCR), 0x5A);
}

TEST_F(Uart16550, OutputTheLineRefusesWaitsInTheTransmitter) {
    line->room = 0;
    out(UART_THR, 'x');
    EXPECT_EQ(line->out, "");
    EXPECT_EQ(in(UART_LSR) & (LSR_THRE | LSR_TEMT), 0);
    uart_serve_all();
    EXPECT_EQ(line->out, "");
    line->room = -1;
    uart_serve_all();
    EXPECT_EQ(line->out, "x");
    EXPECT_EQ(in(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE | LSR_TEMT);
}

// A driver that polls the line status and never waits still gets the
// caller's bytes: the machine's touches serve the line now and then.
TEST_F(Uart16550, APollingLoopThatNeverWaitsSeesTheCallersByte) {
    line->in = "k";
    int polls = 0;
    while (!(in(UART_LSR) & LSR_DR) && polls < 100000) ++polls;
    EXPECT_LT(polls, 100000) << "the byte never came";
    EXPECT_EQ(in(UART_RBR), 'k');
}

TEST_F(Uart16550, ReceiverTakesOnlyWhatItsFifoHolds) {
    struct Case { std::uint8_t fcr; std::size_t held; } cases[] = {{0x00, 1}, {0xC7, 16}};
    for (auto c : cases) {
        out(UART_FCR, c.fcr);
        line->in = "abcdefghijklmnopqrstuvwxyz";
        uart_serve_all();
        EXPECT_EQ(line->in.size(), 26 - c.held) << int(c.fcr);  // the rest waits on the line: no overrun
        EXPECT_EQ(read_all(), "abcdefghijklmnopqrstuvwxyz") << int(c.fcr);
        EXPECT_EQ(in(UART_LSR) & LSR_OE, 0);
    }
}

TEST_F(Uart16550, InterruptOnlyWithOut2) {
    set_vector(0x0C, com1_handler);
    port_out(0x21, static_cast<std::uint8_t>(port_in(0x21) & ~0x10));
    out(UART_IER, IER_RDA);
    line->in = "k";
    uart_serve_all();
    EXPECT_TRUE(g_iir.empty());
    out(UART_MCR, static_cast<std::uint8_t>(in(UART_MCR) | MCR_OUT2));  // delivered at this port write
    EXPECT_EQ(g_iir, (std::vector<std::uint8_t>{IIR_RDA, IIR_NONE}));
}

TEST_F(Uart16550, FifoIdentificationsAndTriggerLevel) {
    out(UART_FCR, 0x41 | FCR_CLEAR_RX);  // FIFO on, trigger 4
    EXPECT_EQ(in(UART_IIR), IIR_FIFOS | IIR_NONE);
    out(UART_IER, IER_RDA);
    line->in = "ab";
    uart_serve_all();
    EXPECT_EQ(in(UART_IIR), IIR_FIFOS | IIR_TIMEOUT);  // below the trigger, nothing more coming
    line->in = "cdef";
    uart_serve_all();
    EXPECT_EQ(in(UART_IIR), IIR_FIFOS | IIR_RDA);
    EXPECT_EQ(read_all(), "abcdef");
    EXPECT_EQ(in(UART_IIR), IIR_FIFOS | IIR_NONE);
}

TEST_F(Uart16550, TransmitterEmptyInterruptIsClearedByReadingItsCause) {
    EXPECT_EQ(in(UART_IIR), IIR_NONE);
    out(UART_IER, IER_THRE);  // enabled with the transmitter empty: asked for at once
    EXPECT_EQ(in(UART_IIR), IIR_THRE);
    EXPECT_EQ(in(UART_IIR), IIR_NONE);
    out(UART_THR, 'a');  // taken by the line at once: empty again
    EXPECT_EQ(in(UART_IIR), IIR_THRE);
}

// A handler's first run, step by step: 'r' reads the identification, 'w'
// writes the transmitter, 'q' notes whether the controller's request
// register holds IRQ 4; later runs read the causes to the end.
std::string g_script;
int g_runs = 0;
std::string g_requests;
void scripted_handler() {
    if (g_runs++ == 0) {
        for (char step : g_script) {
            if (step == 'r') port_in(COM1 + UART_IIR);
            else if (step == 'q') g_requests += (port_in(0x20) & 0x10) ? '1' : '0';
            else port_out(COM1 + UART_THR, 'x');
        }
    } else {
        for (int guard = 0; guard < 10 && !(port_in(COM1 + UART_IIR) & IIR_NONE); ++guard) {
        }
    }
    port_out(0x20, 0x20);
}

// The request line falls when its cause is read and rises when the
// transmitter is written again; the controller takes each rise of the line
// as a request and a fall before delivery as its withdrawal, also where the
// flag is clear all along (in a handler, under cli).
TEST_F(Uart16550, TheRequestLineKeepsItsEdgesWhileTheFlagIsClear) {
    constexpr std::uint16_t COM3 = 0x3E8;  // on IRQ 4 as well
    struct Case {
        const char* name;
        const char* script;
        bool com3_asks;     // the other UART holds the shared line high
        bool read_under_cli;  // the cause is read before the flag is set
        int runs;
        const char* requests = "";  // what each 'q' of the script saw
    } cases[] = {
        {"fall and rise in the handler: one more request", "rw", false, false, 2},
        {"fall, rise, fall: withdrawn again", "rwr", false, false, 1},
        {"the shared line stays high: no new edge", "rw", true, false, 1},
        {"fallen under cli before sti: withdrawn", "", false, true, 0},
        {"the controller sees each fall and rise", "qrqwqrqwq", false, false, 2, "00101"},
        {"a shared line: the other request holds it", "rqwq", true, false, 1, "00"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        g_script = c.script;
        g_runs = 0;
        g_requests.clear();
        set_vector(0x0C, scripted_handler);
        cpu_cli();
        if (c.com3_asks) {
            port_out(COM3 + UART_MCR, MCR_OUT2);
            port_out(COM3 + UART_IER, IER_THRE);  // with its transmitter empty: asked for at once
        }
        out(UART_MCR, static_cast<std::uint8_t>(in(UART_MCR) | MCR_OUT2));
        out(UART_IER, IER_THRE);
        port_out(0x21, static_cast<std::uint8_t>(port_in(0x21) & ~0x10));
        if (c.read_under_cli) {
            EXPECT_EQ(in(UART_IIR), IIR_THRE) << c.name;
        }
        cpu_sti();
        EXPECT_EQ(g_runs, c.runs) << c.name;
        EXPECT_EQ(g_requests, c.requests) << c.name;
    }
}

// With several causes pending the identification names the highest:
// line status, then received data, then the transmitter, then the modem.
TEST_F(Uart16550, TheIdentificationRanksThePendingCauses) {
    struct Case {
        const char* name;
        bool error, data, transmitter, modem;
        std::vector<std::uint8_t> ids;  // as a handler clears them one by one
    } cases[] = {
        {"data and transmitter", false, true, true, false, {IIR_RDA, IIR_THRE, IIR_NONE}},
        {"data and modem", false, true, false, true, {IIR_RDA, IIR_MS, IIR_NONE}},
        {"transmitter and modem", false, false, true, true, {IIR_THRE, IIR_MS, IIR_NONE}},
        {"all four", true, false, true, true, {IIR_RLS, IIR_RDA, IIR_THRE, IIR_MS, IIR_NONE}},
    };
    for (const Case& c : cases) {
        line->clear_to_send = true;
        uart_serve_all();
        in(UART_MSR);
        out(UART_IER, 0);
        out(UART_IER, IER_RLS | IER_RDA | IER_THRE | IER_MS);
        ASSERT_EQ(in(UART_IIR), IIR_THRE) << c.name;  // enabled with the transmitter empty
        ASSERT_EQ(in(UART_IIR), IIR_NONE) << c.name;
        if (c.error) uart_inject(1, 'e', LSR_PE);
        if (c.data) {
            line->in = "d";
            uart_serve_all();
        }
        if (c.transmitter) out(UART_THR, 't');
        if (c.modem) {
            line->clear_to_send = false;
            uart_serve_all();
        }
        std::vector<std::uint8_t> ids;
        for (int guard = 0; guard < 10; ++guard) {
            std::uint8_t id = in(UART_IIR);
            ids.push_back(id);
            if (id & IIR_NONE) break;
            if (id == IIR_RLS) in(UART_LSR);
            if (id == IIR_RDA) in(UART_RBR);
            if (id == IIR_MS) in(UART_MSR);
        }
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST_F(Uart16550, HandlerEmptiesTheFifoInOneInterrupt) {
    out(UART_FCR, 0x41);
    enable_irq4(IER_RDA | IER_THRE);
    EXPECT_EQ(g_iir, (std::vector<std::uint8_t>{IIR_FIFOS | IIR_THRE, IIR_FIFOS | IIR_NONE}));
    g_iir.clear();
    line->in = "12345";
    host_idle();  // the idle wait serves the line and delivers
    EXPECT_EQ(g_iir.size(), 6u);
    EXPECT_EQ(g_iir.front(), IIR_FIFOS | IIR_RDA);
    EXPECT_EQ(g_iir.back(), IIR_FIFOS | IIR_NONE);
    EXPECT_EQ(in(UART_LSR) & LSR_DR, 0);
}

TEST_F(Uart16550, ModemStatusFollowsTheLineWithDeltas) {
    EXPECT_EQ(in(UART_MSR), MSR_DCD | MSR_DSR | MSR_CTS);
    line->clear_to_send = false;
    uart_serve_all();
    EXPECT_EQ(in(UART_MSR), MSR_DCD | MSR_DSR | MSR_DCTS);
    EXPECT_EQ(in(UART_MSR), MSR_DCD | MSR_DSR);  // the delta is read once
    line->up = false;
    enable_irq4(IER_MS);
    uart_serve_all();
    EXPECT_EQ(g_iir, (std::vector<std::uint8_t>{IIR_MS, IIR_NONE}));
    EXPECT_EQ(in(UART_MSR), MSR_DSR);
}

TEST_F(Uart16550, LineHearsOfDtrChangesOnly) {
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    out(UART_MCR, MCR_DTR | MCR_RTS);
    EXPECT_TRUE(line->dtr_changes.empty());
    out(UART_MCR, MCR_RTS);
    out(UART_MCR, MCR_DTR | MCR_RTS);
    EXPECT_EQ(line->dtr_changes, (std::vector<bool>{false, true}));
    out(UART_MCR, MCR_DTR);
    EXPECT_FALSE(line->rts);
}

TEST_F(Uart16550, LoopbackKeepsTheLineOutOfIt) {
    out(UART_MCR, MCR_LOOP | MCR_RTS | MCR_OUT2);
    out(UART_THR, 'L');
    EXPECT_EQ(line->out, "");
    EXPECT_TRUE(line->dtr_changes.empty());
    EXPECT_EQ(in(UART_RBR), 'L');
    EXPECT_EQ(in(UART_MSR) & 0xF0, MSR_CTS | MSR_DCD);
    out(UART_MCR, MCR_DTR | MCR_RTS);
    EXPECT_EQ(in(UART_MSR) & 0xF0, MSR_DCD | MSR_DSR | MSR_CTS);  // the line's own again
}

TEST_F(Uart16550, LineErrorsAreShownWithTheirByteAndReadOnce) {
    out(UART_FCR, 0x01);
    struct Case { std::uint8_t errors; } cases[] = {{LSR_OE}, {LSR_PE}, {LSR_FE}, {LSR_BI}};
    for (auto c : cases) {
        uart_inject(1, 0x41, c.errors);
        std::uint8_t lsr = in(UART_LSR);
        EXPECT_EQ(lsr & 0x1F, LSR_DR | c.errors) << int(c.errors);
        EXPECT_EQ((lsr & LSR_FIFO_ERROR) != 0, c.errors != LSR_OE) << int(c.errors);
        EXPECT_EQ(in(UART_LSR) & 0x1E, 0) << int(c.errors);
        EXPECT_EQ(in(UART_RBR), 0x41);
    }
    enable_irq4(IER_RLS);
    uart_inject(1, 0x00, LSR_BI);
    devices_poll();  // the next touch of the machine takes the interrupt
    EXPECT_EQ(g_iir, (std::vector<std::uint8_t>{IIR_FIFOS | IIR_RLS, IIR_FIFOS | IIR_NONE}));
}

TEST_F(Uart16550, FullFifoOverrunsOnlyOnInjectedBytes) {
    out(UART_FCR, 0x01);
    line->in = std::string(40, 'x');
    uart_serve_all();
    uart_serve_all();
    EXPECT_EQ(in(UART_LSR) & LSR_OE, 0);
    uart_inject(1, 'y', 0);
    EXPECT_EQ(in(UART_LSR) & LSR_OE, LSR_OE);
}

TEST_F(Uart16550, CombaseAndComirqPlaceTheChannel) {
    bct::attach_memory_line(2);
    host_env_put("COMBASE", "760");
    host_env_put("COMIRQ", "5");
    bct::MemoryLine* one = bct::attach_memory_line(1);
    EXPECT_EQ(uart_base(1), 0x2F8);
    EXPECT_EQ(uart_base(2), 0);  // gave its place up
    port_out(0x2F8, 'q');
    EXPECT_EQ(one->out, "q");
    port_out(COM1, 'z');  // the address it left answers no more
    EXPECT_EQ(one->out, "q");
    EXPECT_EQ(port_in(COM1 + UART_LSR), 0xFF);
    host_env_put("COMBASE", "0x3F8");  // its digits only: 38, no place for a UART
    bct::attach_memory_line(3);
    EXPECT_EQ(uart_base(3), 0x3E8);
}

TEST_F(Uart16550, DefaultPlacesOfTheChannels) {
    struct Case { int channel; std::uint16_t base; } cases[] = {{1, 0x3F8}, {2, 0x2F8}, {3, 0x3E8}, {4, 0x2E8}, {5, 0}, {6, 0}, {7, 0x2E8}, {8, 0x3E8}};
    for (auto c : cases) {
        bct::attach_memory_line(c.channel);
        EXPECT_EQ(uart_base(c.channel), c.base) << c.channel;
    }
    EXPECT_EQ(uart_base(4), 0);  // channel 7 took 2E8h with IRQ 5
}

// A socket line: the idle wait wakes on its input and the UART takes it.
TEST_F(Uart16550, IdleWaitHandsASocketsInputToTheUart) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    StreamOptions o;
    o.socket = true;
    line_attach(1, std::make_unique<StreamLine>(sv[0], sv[0], o));
    host_idle();  // the watch is set up before the first wait
    ASSERT_EQ(::write(sv[1], "hi", 2), 2);
    host_idle();
    EXPECT_EQ(read_all(), "hi");
    out(UART_THR, '!');
    host_idle();
    char c = 0;
    EXPECT_EQ(bct::read_within(sv[1], &c, 1), 1);
    EXPECT_EQ(c, '!');
    line_attach(1, nullptr);
    ::close(sv[1]);
}

}  // namespace
