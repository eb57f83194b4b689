// Lines on terminals, over pseudo-terminal pairs: standard input and output
// made raw and given back as found, and a serial device.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <cstring>

#include "platform/host/host.h"
#include "platform/host/lines.h"
#include "platform/line_fixture.h"

namespace bct {
namespace {

class TtyLines : public FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        int master = -1;
        char name[64] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        peer.reset(master);
        device = name;
        ASSERT_EQ(::tcgetattr(slave, &cooked), 0);
        cooked_flags = ::fcntl(slave, F_GETFL);
    }
    void TearDown() override {
        if (slave >= 0) ::close(slave);
        FreshPlatform::TearDown();
    }
    // The terminal is as the test found it: every flag, every control character.
    void expect_as_found() {
        termios now{};
        ASSERT_EQ(::tcgetattr(slave, &now), 0);
        EXPECT_EQ(now.c_iflag, cooked.c_iflag);
        EXPECT_EQ(now.c_oflag, cooked.c_oflag);
        EXPECT_EQ(now.c_lflag, cooked.c_lflag);
        EXPECT_EQ(now.c_cflag, cooked.c_cflag);
        EXPECT_EQ(std::memcmp(now.c_cc, cooked.c_cc, sizeof now.c_cc), 0);
        EXPECT_EQ(::fcntl(slave, F_GETFL), cooked_flags);
    }
    Peer peer;  // the master: the caller's terminal program
    int slave = -1;
    std::string device;
    termios cooked{};
    int cooked_flags = 0;
};

TEST_F(TtyLines, StdioIsRawWhileTheDoorRunsAndAsFoundAfter) {
    ASSERT_TRUE(cooked.c_lflag & ICANON);
    {
        auto line = bc::stdio_line(slave, slave, false);
        termios raw{};
        ASSERT_EQ(::tcgetattr(slave, &raw), 0);
        EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
        EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
        // Ctrl-C, CR and every other byte arrive as sent, with no echo.
        std::string keys = "a\x03\r\x1A\x7F\xFF\x13";
        peer.send(keys);
        EXPECT_EQ(line_input(*line, keys.size()), keys);
        EXPECT_EQ(peer.receive(1, 100), "");
        line_output(*line, "x\r\n\xFF");
        EXPECT_EQ(peer.receive(4), "x\r\n\xFF");  // no output processing
        EXPECT_TRUE(line->carrier());
    }
    expect_as_found();
}

TEST_F(TtyLines, StdioIsGivenBackOnTheWayOut) {
    auto line = bc::stdio_line(slave, slave, false);
    bc::host_run_exit_hooks();  // host_exit and the fatal signals run these
    expect_as_found();
}

TEST_F(TtyLines, StdioIsLentAsFoundToAProgramTheDoorRuns) {
    auto line = bc::stdio_line(slave, slave, false);
    int code = bc::dos_exec("sh", {"-c", "stty -a <" + device + " | grep -q ' icanon' && exit 7"});
    EXPECT_EQ(code, 7);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & ICANON);  // and raw again after it
}

TEST_F(TtyLines, StdioCarrierIsLostWhenTheTerminalGoes) {
    auto line = bc::stdio_line(slave, slave, false);
    peer.close();
    EXPECT_FALSE(line->carrier());
}

TEST_F(TtyLines, StdioFromAPipeEndsAtEndOfFile) {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    {
        auto line = bc::stdio_line(in[0], out[1], false);
        ::write(in[1], "k", 1);
        EXPECT_EQ(line_input(*line, 1), "k");
        ::close(in[1]);
        line_input(*line, 1, 50);
        EXPECT_FALSE(line->carrier());
    }
    for (int fd : {in[0], out[0], out[1]}) ::close(fd);
}

TEST_F(TtyLines, ADeviceLineLeavesTheSettingsAsFound) {
    cfsetospeed(&cooked, B2400);
    cfsetispeed(&cooked, B2400);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &cooked), 0);
    std::string error;
    {
        auto line = bc::tty_line(device, false, error);
        ASSERT_TRUE(line) << error;
        termios raw{};
        int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_EQ(::tcgetattr(fd, &raw), 0);
        ::close(fd);
        EXPECT_EQ(cfgetospeed(&raw), B2400);  // the speed is the BBS's
        EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON));
        std::string bytes = all_bytes();
        peer.send(bytes);
        EXPECT_EQ(line_input(*line, bytes.size()), bytes);
        line_output(*line, bytes);
        EXPECT_EQ(peer.receive(bytes.size()), bytes);
        // A pseudo-terminal has no modem lines: the carrier is the far side.
        EXPECT_TRUE(line->carrier());
        EXPECT_TRUE(line->cts());
        line->set_dtr(false);  // nothing to drop, nothing breaks
    }
    ASSERT_EQ(::tcgetattr(slave, &cooked), 0);
    EXPECT_EQ(cfgetospeed(&cooked), B2400);
    EXPECT_TRUE(cooked.c_lflag & ICANON);
}

TEST_F(TtyLines, ADeviceLineLosesCarrierWhenTheFarSideCloses) {
    std::string error;
    auto line = bc::tty_line(device, false, error);
    ASSERT_TRUE(line) << error;
    peer.close();
    ::close(slave);
    slave = -1;
    EXPECT_FALSE(line->carrier());
}

TEST_F(TtyLines, ADeviceThatIsNoTerminalOrIsMissingIsRefused) {
    std::string error;
    EXPECT_FALSE(bc::tty_line("/dev/null", false, error));
    EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
    EXPECT_FALSE(bc::tty_line("/dev/no-such-tty", false, error));
    EXPECT_NE(error.find("cannot open /dev/no-such-tty"), std::string::npos) << error;
}

}  // namespace
}  // namespace bct
