// The port interface: choosing the driver, NOCD, local mode.
#include <gtest/gtest.h>

#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/pcb_state.h"
#include "platform/host/host.h"
#include "serial/serial_fixture.h"

namespace {

using namespace bc;
using Port = sert::Serial;

TEST_F(Port, FirstLineOfTheConfigurationChoosesTheDriver) {
    struct Case { const char* first_line; bool fossil; } cases[] = {
        {"INTERNAL UART", false}, {"internal", false}, {"Hardware", false}, {"h", false},
        {"FOSSIL", true},         {"X00", true},        {" INTERNAL", true}, {"", false},
    };
    lifecycle_state().config_file = "DOOR.CFG";
    for (auto c : cases) {
        write_file("DOOR.CFG", std::string(c.first_line) + "\r\n25\r\n");
        select_com_driver();
        EXPECT_EQ(serial_state().use_fossil, c.fossil) << c.first_line;
    }
}

TEST_F(Port, NoneOpensNoFile) {
    lifecycle_state().config_file = "NONE";
    serial_state().use_fossil = true;
    EXPECT_EQ(run([] { select_com_driver(); }), -1);
    EXPECT_FALSE(serial_state().use_fossil);
}

TEST_F(Port, AConfigurationThatCannotBeOpenedEndsTheDoor) {
    lifecycle_state().config_file = "MISSING.CFG";
    EXPECT_EQ(run([] { select_com_driver(); }), 99);
    EXPECT_NE(read_file("$door.err").find("[10,000] Can't open: MISSING.CFG"), std::string::npos)
        << read_file("$door.err");
}

TEST_F(Port, NocdHidesTheCarrierLossWithEitherDriver) {
    env("NOCD", "x");
    for (bool fossil : {false, true}) {
        line->up = false;
        open(fossil);
        slices();
        EXPECT_TRUE(com_carrier()) << fossil;
        com_close();
    }
    // Taken away again, it hides nothing.
    open();
    EXPECT_TRUE(com_carrier());
    bc::host_env_remove("NOCD");
    EXPECT_FALSE(com_carrier());
    com_close();
}

TEST_F(Port, LocalModeHasNoPort) {
    pcbfiles_state().local_mode = true;
    line->in = "k";
    open();
    slices();
    EXPECT_EQ(serial_state().com_port, 0);
    EXPECT_FALSE(com_char_ready());
    EXPECT_FALSE(com_carrier());
    com_send("nothing");
    EXPECT_EQ(line->out, "");
    env("NOCD", "1");
    EXPECT_TRUE(com_carrier());
}

TEST_F(Port, ACallersChannelWithoutALineEndsTheDoorNamingIt) {
    line_attach(1, nullptr);
    EXPECT_EQ(run([this] { open(); }), 99);
    EXPECT_NE(read_file("$door.err").find("BELLCOTE_COM1"), std::string::npos) << read_file("$door.err");
}

}  // namespace
