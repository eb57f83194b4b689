// Lines by name: the names, the --com options and BELLCOTE_COM<n>, the
// message for a channel without a line, and the TCP lines on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <string>
#include <thread>

#include "platform/host/host.h"
#include "platform/host/lines.h"
#include "platform/line_fixture.h"
#include "platform/platform.h"
#include "support/bounded.h"
#include "support/temp_dir.h"

namespace bct {
namespace {

class LineConfig : public FreshPlatform {};

TEST_F(LineConfig, NamesAreReadOrRefusedWithAReason) {
    struct Case {
        const char* name;
        bool ok;
        const char* kind;
        const char* target;
        bool raw, utf8;
        const char* error;
    } cases[] = {
        {"socket:5", true, "socket", "5", false, false, ""},
        {"socket:5,raw", true, "socket", "5", true, false, ""},
        {"stdio,utf8", true, "stdio", "", false, true, ""},
        {"listen:127.0.0.1:2323,raw,utf8", true, "listen", "127.0.0.1:2323", true, true, ""},
        {"connect:[::1]:23", true, "connect", "[::1]:23", false, false, ""},
        {"tty:/dev/ttyS0", true, "tty", "/dev/ttyS0", false, false, ""},
        {"modem:1", false, "", "", false, false, "unknown line \"modem\""},
        {"socket", false, "", "", false, false, "socket wants a target"},
        {"stdio:0", false, "", "", false, false, "stdio takes no target"},
        {"socket:5,fast", false, "", "", false, false, "unknown option \"fast\""},
        {"", false, "", "", false, false, "unknown line"},
    };
    for (const Case& c : cases) {
        bc::LineName n;
        std::string error;
        EXPECT_EQ(bc::line_parse(c.name, n, error), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(n.kind, c.kind);
            EXPECT_EQ(n.target, c.target);
            EXPECT_EQ(n.raw, c.raw) << c.name;
            EXPECT_EQ(n.utf8, c.utf8) << c.name;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        }
    }
}

struct Pair {
    Pair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv); }
    ~Pair() {
        for (int fd : sv) ::close(fd);
    }
    std::string door() const { return "socket:" + std::to_string(sv[0]) + ",raw"; }
    int sv[2] = {-1, -1};
};

TEST_F(LineConfig, OptionsBeforeTheDoorsArgumentsNameLinesAndAreTakenOff) {
    Pair a, b;
    bc::host_set_test_args({"--com1", a.door(), "--com3=" + b.door(), "C:\\BELLCOTE.CFG", "C:\\", "--com2", "x"});
    bc::lines_start();
    EXPECT_EQ(bc::dos_args(), (std::vector<std::string>{"C:\\BELLCOTE.CFG", "C:\\", "--com2", "x"}));
    EXPECT_TRUE(bc::line_configured(1));
    EXPECT_FALSE(bc::line_configured(2));
    EXPECT_TRUE(bc::line_configured(3));
    EXPECT_FALSE(bc::lines_on_stdio());
    bc::line_attach(1, nullptr);  // the pairs' descriptors stay the test's
    bc::line_attach(3, nullptr);
    a.sv[0] = b.sv[0] = -1;
}

TEST_F(LineConfig, TheEnvironmentNamesALineAndTheOptionWins) {
    Pair a, b;
    bc::host_env_put("BELLCOTE_COM1", a.door());
    bc::host_env_put("BELLCOTE_COM2", b.door());
    bc::host_set_test_args({"--com2", "socket:999999", "NONE", "C:\\"});
    bc::lines_start();
    EXPECT_TRUE(bc::line_configured(1));
    EXPECT_FALSE(bc::line_configured(2));
    EXPECT_EQ(bc::line_missing_message(2), "--com2=socket:999999: wants a descriptor number");
    EXPECT_EQ(bc::line_missing_message(1), "");
    a.sv[0] = -1;
}

TEST_F(LineConfig, AChannelWithoutALineNamesTheVariableToSet) {
    bc::host_set_test_args({"NONE", "C:\\"});
    bc::lines_start();
    EXPECT_FALSE(bc::line_configured(2));
    EXPECT_EQ(bc::line_missing_message(2), "No line for COM2: set BELLCOTE_COM2");
}

TEST_F(LineConfig, ALineThatCannotBeOpenedSaysWhy) {
    int fd = ::open("/dev/null", O_RDONLY);
    struct Case {
        std::string name, error;
    } cases[] = {
        {"socket:" + std::to_string(fd), "is not a stream socket"},
        {"socket:900", "descriptor 900: Bad file descriptor"},
        {"connect:127.0.0.1", "wants <host>:<port>"},
        {"tty:/dev/null", "not a terminal device"},
    };
    for (const Case& c : cases) {
        bc::host_env_put("BELLCOTE_COM4", c.name);
        bc::lines_start();
        std::string m = bc::line_missing_message(4);
        EXPECT_EQ(m.rfind("BELLCOTE_COM4=" + c.name + ": ", 0), 0u) << m;
        EXPECT_NE(m.find(c.error), std::string::npos) << m;
    }
    ::close(fd);
}

TEST_F(LineConfig, AnUnconnectedSocketIsRefused) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    std::string error;
    EXPECT_FALSE(bc::line_open("socket:" + std::to_string(fd), error));
    EXPECT_NE(error.find("is not connected"), std::string::npos) << error;
    ::close(fd);
}

// A listening socket on a free loopback port; its port.
int listen_any(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

TEST_F(LineConfig, ConnectReachesTheBbsPortWithRawBytes) {
    int port = 0;
    int lfd = listen_any(port);
    std::string error;
    auto line = bc::line_open("connect:127.0.0.1:" + std::to_string(port), error);
    ASSERT_TRUE(line) << error;
    Peer bbs(bct::accept_within(lfd));
    ::close(lfd);
    line_output(*line, "\xFF\r\n");
    EXPECT_EQ(bbs.receive(3), "\xFF\r\n");  // no telnet: nothing doubled, nothing offered
    bbs.send(std::string("\xFF\xFB\x01", 3));
    EXPECT_EQ(line_input(*line, 3), "\xFF\xFB\x01");
    bbs.close();
    EXPECT_FALSE(line->carrier());
}

TEST_F(LineConfig, ConnectToAClosedPortSaysSo) {
    int port = 0;
    ::close(listen_any(port));
    std::string error;
    EXPECT_FALSE(bc::line_open("connect:127.0.0.1:" + std::to_string(port), error));
    EXPECT_NE(error.find("cannot connect to 127.0.0.1:"), std::string::npos) << error;
}

TEST_F(LineConfig, ListenWaitsForOneTelnetCaller) {
    int port = 0;
    ::close(listen_any(port));  // a port that was free a moment ago
    Peer caller;
    std::thread dial([&] {
        for (int i = 0; i < 200; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                caller.reset(fd);
                return;
            }
            ::close(fd);
            ::usleep(10000);
        }
    });
    std::string error;
    auto line = bc::line_open("listen:127.0.0.1:" + std::to_string(port), error);
    dial.join();
    ASSERT_TRUE(line) << error;
    line->flush();
    std::string opening = caller.receive(15);
    EXPECT_NE(opening.find("\xFF\xFB\x01"), std::string::npos);  // WILL ECHO: telnet is spoken
    line_output(*line, "\xFF");
    EXPECT_EQ(caller.receive(2), "\xFF\xFF");
}

}  // namespace
}  // namespace bct

namespace bct {
namespace {

// The line a drop file names: DOOR32.SYS's comm type and handle decide it,
// DOOR.SYS names none.
TEST_F(LineConfig, ADropFileNamesTheCallersLine) {
    TempDir dir;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto door32 = [&](const std::string& type, const std::string& handle) {
        dir.write("DOOR32.SYS", type + "\r\n" + handle + "\r\n38400\r\nHost\r\n1\r\nAnn Lee\r\n");
        return (dir.path() / "DOOR32.SYS").string();
    };
    struct Case {
        std::string type, handle;
        bool raw;
        std::string serial;  // BELLCOTE_SERIAL
        std::string line, error;
    } cases[] = {
        {"2", std::to_string(pair[0]), false, "", "socket:" + std::to_string(pair[0]), ""},
        {"2", std::to_string(pair[0]), true, "", "socket:" + std::to_string(pair[0]) + ",raw", ""},
        {"2", "-1", false, "", "stdio", ""},
        {"2", "0", false, "", "stdio", ""},  // a handle that is no socket
        {"0", "0", false, "", "", ""},
        {"1", "1", false, "/dev/ttyS1", "tty:/dev/ttyS1", ""},
        {"1", "1", false, "", "", "DOOR32.SYS names a serial caller: set BELLCOTE_SERIAL to the device"},
    };
    for (const Case& c : cases) {
        bc::host_env_put("BELLCOTE_SERIAL", c.serial);
        std::string error;
        EXPECT_EQ(bc::dropfile_line(door32(c.type, c.handle), c.raw, error), c.line) << c.type << " " << c.handle;
        EXPECT_EQ(error, c.error) << c.type << " " << c.handle;
    }
    dir.write("DOOR.SYS", "COM1:\r\n");
    std::string error;
    EXPECT_EQ(bc::dropfile_line((dir.path() / "DOOR.SYS").string(), false, error), "");
    EXPECT_NE(error.find("--line"), std::string::npos) << error;
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace bct
