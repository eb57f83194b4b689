// The descriptor line over a socket pair: raw bytes, telnet, UTF-8, the
// output queue and the ways a call ends.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>

#include "platform/host/host.h"
#include "platform/host/line_stream.h"
#include "platform/host/seam.h"
#include "platform/line_fixture.h"
#include "platform/platform.h"
#include "support/bounded.h"

namespace bct {
namespace {

using bc::StreamLine;
using bc::StreamOptions;

const std::string IAC = "\xFF";
const std::string WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE";
const std::string ECHO = "\x01", SGA = "\x03", BINARY = std::string(1, '\0');

class Lines : public FreshPlatform {
protected:
    std::unique_ptr<StreamLine> open(bool telnet, bool utf8 = false) {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        peer.reset(sv[1]);
        StreamOptions o;
        o.telnet = telnet;
        o.utf8 = utf8;
        o.socket = true;
        return std::make_unique<StreamLine>(sv[0], sv[0], o);
    }
    // A telnet line with its opening negotiation already taken off the wire.
    std::unique_ptr<StreamLine> open_telnet(bool utf8 = false) {
        auto line = open(true, utf8);
        line->flush();
        opening = peer.receive(15);
        return line;
    }
    Peer peer;
    std::string opening;
};

TEST_F(Lines, RawBytesOfEveryValuePassBothWaysUnchanged) {
    auto line = open(false);
    std::string bytes = all_bytes() + "\r" + std::string(1, '\0');
    line_output(*line, bytes);
    EXPECT_EQ(peer.receive(bytes.size()), bytes);
    peer.send(bytes);
    EXPECT_EQ(line_input(*line, bytes.size()), bytes);
    EXPECT_TRUE(line->carrier());
}

TEST_F(Lines, TelnetOffersEchoAndGoAheadSuppressionAndAsksForBinary) {
    auto line = open_telnet();
    EXPECT_NE(opening.find(IAC + WILL + ECHO), std::string::npos);
    EXPECT_NE(opening.find(IAC + WILL + SGA), std::string::npos);
    EXPECT_NE(opening.find(IAC + DO + SGA), std::string::npos);
    EXPECT_NE(opening.find(IAC + WILL + BINARY), std::string::npos);
    EXPECT_NE(opening.find(IAC + DO + BINARY), std::string::npos);
    // The client agrees: nothing more needs saying, and no data comes of it.
    peer.send(IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + SGA + IAC + DO + BINARY + IAC + WILL + BINARY);
    EXPECT_EQ(line_input(*line, 1, 100), "");
    line->flush();
    EXPECT_EQ(peer.receive(1, 100), "");
}

TEST_F(Lines, TelnetDoublesFFOnOutput) {
    auto line = open_telnet();
    line_output(*line, "a\xFF" "b\xFF\xFF");
    EXPECT_EQ(peer.receive(8), "a\xFF\xFF" "b\xFF\xFF\xFF\xFF");
}

TEST_F(Lines, TelnetInputLosesCommandsAndTheNulAfterCr) {
    struct Case {
        std::string wire;
        std::string data;
    } cases[] = {
        {"a" + IAC + IAC + "b", "a\xFF" "b"},
        {"x" + IAC + "\xF1" + "y", "xy"},               // NOP
        {"\r" + std::string(1, '\0') + "z", "\rz"},     // CR NUL
        {"\r\n", "\r\n"},
        {std::string(1, '\0') + "q", std::string(1, '\0') + "q"},  // a NUL alone is data
        {"k" + IAC + "\xFA\x18\x00" "VT100" + IAC + "\xF0" + "m", "km"},  // a subnegotiation
        // One longer than the library holds, an escaped FF in it, and a
        // short one after it: nothing of either is a key.
        {"k" + IAC + "\xFA\x1F" + std::string(20000, 'W') + IAC + IAC + "WW" + IAC + "\xF0" + "m" + IAC +
             "\xFA\x18\x00" "VT100" + IAC + "\xF0" + "n",
         "kmn"},
    };
    for (const Case& c : cases) {
        auto line = open_telnet();
        peer.send(c.wire);
        EXPECT_EQ(line_input(*line, c.data.size()), c.data) << c.data;
    }
}

TEST_F(Lines, TelnetKeepsACommandSplitOverTwoReads) {
    auto line = open_telnet();
    peer.send("a" + IAC);
    EXPECT_EQ(line_input(*line, 1), "a");
    peer.send(IAC + "\r");
    EXPECT_EQ(line_input(*line, 2), "\xFF\r");
    peer.send(std::string(1, '\0') + "b");  // the NUL of the CR before
    EXPECT_EQ(line_input(*line, 1), "b");
}

TEST_F(Lines, TelnetRefusesWhatItDoesNotKnow) {
    auto line = open_telnet();
    peer.send(IAC + DO + "\x18");  // terminal type
    line_input(*line, 1, 50);
    line->flush();
    EXPECT_EQ(peer.receive(3), IAC + WONT + "\x18");
}

TEST_F(Lines, Utf8LineSendsGlyphsAsUtf8AndLeavesControlsAlone) {
    auto line = open(false, true);
    line_output(*line, "\x1B[0m\xC4\x82\r\n\x07");
    EXPECT_EQ(peer.receive(12), "\x1B[0m\xE2\x94\x80\xC3\xA9\r\n\x07");
}

TEST_F(Lines, Utf8LineTakesWhatMapsToCp437AndDropsTheRest) {
    auto line = open(false, true);
    // é, then € (no CP437 glyph), a stray continuation byte, ½ cut by
    // a plain byte, and ─ split over two reads.
    peer.send("\xC3\xA9" "\xE2\x82\xAC" "\x80" "\xC2" "A" "\xE2\x94");
    EXPECT_EQ(line_input(*line, 2), "\x82" "A");
    peer.send("\x80");
    EXPECT_EQ(line_input(*line, 1), "\xC4");
}

TEST_F(Lines, Utf8OverTelnetEscapesTheEncodedBytesOnly) {
    auto line = open_telnet(true);
    line_output(*line, "\x98");  // ÿ is U+00FF: C3 BF, nothing to double
    EXPECT_EQ(peer.receive(2), "\xC3\xBF");
}

TEST_F(Lines, OutputTheHostCannotTakeStaysQueuedInOrder) {
    auto line = open(false);
    int small = 4096;
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(line->input_fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string sent;
    for (int i = 0; sent.size() < 4 * StreamLine::OUT_LIMIT; ++i) {
        std::string chunk(100, static_cast<char>('A' + i % 26));
        int n = line->write(reinterpret_cast<const std::uint8_t*>(chunk.data()), 100);
        sent.append(chunk, 0, static_cast<std::size_t>(n));
        if (n < 100) break;  // the backend is full: it says so rather than drop or block
    }
    EXPECT_LT(sent.size(), 4 * StreamLine::OUT_LIMIT);
    EXPECT_TRUE(line->output_pending());
    EXPECT_EQ(line->output_fd(), line->input_fd());
    std::string got;
    while (got.size() < sent.size()) {
        std::string more = peer.receive(sent.size() - got.size(), 20);
        if (more.empty()) break;
        got += more;
        line->serve();
    }
    EXPECT_EQ(got, sent);
    EXPECT_FALSE(line->output_pending());
    EXPECT_EQ(line->output_fd(), -1);
}

TEST_F(Lines, ReadAheadStopsAtItsLimit) {
    auto line = open(false);
    peer.send(std::string(3 * StreamLine::IN_LIMIT, 'x'));
    line->serve();
    EXPECT_EQ(line->input_fd(), -1);  // full: the idle wait must not wake for it
    std::uint8_t buf[StreamLine::IN_LIMIT];
    EXPECT_EQ(line->read(buf, sizeof buf), static_cast<int>(StreamLine::IN_LIMIT));
    EXPECT_GE(line->input_fd(), 0);
    EXPECT_EQ(line_input(*line, 2 * StreamLine::IN_LIMIT).size(), 2 * StreamLine::IN_LIMIT);
}

// The ways the far end ends the call.
TEST_F(Lines, CarrierIsLostWhenTheCallerCloses) {
    auto line = open(true);
    peer.close();
    EXPECT_FALSE(line->carrier());
    EXPECT_EQ(line->input_fd(), -1);
    // Output after the hang-up is taken and goes nowhere: no wait hangs on it.
    EXPECT_EQ(line->write(reinterpret_cast<const std::uint8_t*>("abc"), 3), 3);
}

TEST_F(Lines, CarrierIsLostOnEndOfFileWhileReading) {
    auto line = open(false);
    peer.send("bye");
    ::shutdown(peer.fd(), SHUT_WR);
    std::uint8_t buf[8];
    line->read(buf, sizeof buf);
    line->read(buf, sizeof buf);
    EXPECT_FALSE(line->carrier());
}

TEST_F(Lines, ABrokenPipeIsCarrierLostNotASignal) {
    auto line = open(false);
    peer.close();
    line_output(*line, "hello");
    line_output(*line, "hello");
    EXPECT_FALSE(line->carrier());
}

TEST_F(Lines, AResetOnReadOrWriteIsCarrierLost) {
    for (bc::SysCall kind : {bc::SysCall::Recv, bc::SysCall::Send}) {
        auto line = open(false);
        peer.send("x");
        bc::seam_fail(kind, ECONNRESET);
        line_output(*line, "y");
        line_input(*line, 1, 50);
        EXPECT_FALSE(line->carrier());
        bc::seam_clear();
    }
}

TEST_F(Lines, AWouldBlockKeepsTheOutput) {
    auto line = open(false);
    bc::seam_fail(bc::SysCall::Send, EAGAIN);
    line_output(*line, "kept");
    EXPECT_TRUE(line->output_pending());
    line->flush();
    EXPECT_EQ(peer.receive(4), "kept");
    EXPECT_TRUE(line->carrier());
}

TEST_F(Lines, TheBbssHangUpSignalIsCarrierLost) {
    auto line = open(false);
    bc::host_catch_end_signals();
    std::raise(SIGHUP);
    EXPECT_FALSE(line->carrier());
    bc::host_clear_end_signal();
    EXPECT_TRUE(line->carrier());
}

TEST_F(Lines, DroppingDtrHangsTheSocketUp) {
    auto line = open(true);
    line->set_dtr(true);
    EXPECT_TRUE(line->carrier());
    line->set_dtr(false);
    EXPECT_FALSE(line->carrier());
    peer.receive();  // the opening negotiation, if it went out
    char c;
    EXPECT_EQ(bct::read_within(peer.fd(), &c, 1), 0);  // the caller sees the end
}

// The idle wait serves an attached line: held output goes out before the
// wait, and input is read ahead when it comes. (COM5 has no UART at a
// default address that would take the input off the line.)
// Output waits for the next wait until a large piece has gathered, which
// then goes at once: a long screen is sent in a few large pieces.
TEST_F(Lines, OutputGoesAtOnceOnlyPastTheFlushSize) {
    auto line = open(false);
    std::string piece(StreamLine::FLUSH_AT - 1, 'p');
    ASSERT_EQ(line->write(reinterpret_cast<const std::uint8_t*>(piece.data()), static_cast<int>(piece.size())),
              static_cast<int>(piece.size()));
    EXPECT_EQ(peer.receive(1, 50), "");
    EXPECT_TRUE(line->output_pending());
    std::uint8_t last = 'q';
    ASSERT_EQ(line->write(&last, 1), 1);
    EXPECT_FALSE(line->output_pending());
    EXPECT_EQ(peer.receive(StreamLine::FLUSH_AT), piece + "q");
}

TEST_F(Lines, TheIdleWaitFlushesAndReadsAhead) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    peer.reset(sv[1]);
    StreamOptions o;
    o.socket = true;
    bc::line_attach(5, std::make_unique<StreamLine>(sv[0], sv[0], o));
    bc::HostLine* line = bc::line_of(5);
    std::uint8_t b = 'e';
    ASSERT_EQ(line->write(&b, 1), 1);
    bc::host_idle();
    EXPECT_EQ(peer.receive(1), "e");
    peer.send("k");
    bc::host_idle();
    EXPECT_FALSE(line->output_pending());
    EXPECT_EQ(line_input(*line, 1), "k");
    bc::line_attach(5, nullptr);
    bc::host_idle();  // no line, no watch
}

}  // namespace
}  // namespace bct
