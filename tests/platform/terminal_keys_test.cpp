#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/host/terminal.h"
#include "platform/interrupts.h"
#include "platform/platform_state.h"
#include "platform/video/video.h"
#include "support/fresh_platform.h"

namespace {

using namespace bc;

std::vector<std::uint16_t> decode(const std::string& bytes) {
    KeyDecoder d;
    std::vector<std::uint16_t> keys;
    std::uint16_t out[DECODER_MAX_OUT];
    for (char c : bytes) {
        int n = key_decoder_feed(d, static_cast<std::uint8_t>(c), 0, out);
        keys.insert(keys.end(), out, out + n);
    }
    int n = key_decoder_tick(d, ESC_WAIT_US, false, out);
    keys.insert(keys.end(), out, out + n);
    return keys;
}

using Keys = std::vector<std::uint16_t>;

TEST(KeyDecoder, Table) {
    struct { const char* bytes; Keys keys; } cases[] = {
        {"a", {0x1E61}},
        {"A", {0x1E41}},
        {"\r", {0x1C0D}},
        {"\x7f", {0x0E08}},       // the terminal's backspace
        {"\x03", {0x2E03}},       // Ctrl-C is a key
        {"\x1bOP", {0x3B00}},     // F1
        {"\x1b[11~", {0x3B00}},
        {"\x1b[[A", {0x3B00}},    // Linux console
        {"\x1b[[E", {0x3F00}},
        {"\x1bOS", {0x3E00}},     // F4
        {"\x1b[15~", {0x3F00}},   // F5
        {"\x1b[17~", {0x4000}},   // F6
        {"\x1b[21~", {0x4400}},   // F10
        {"\x1b[1;2P", {0x5400}},  // Shift-F1
        {"\x1b[1;2S", {0x5700}},  // Shift-F4
        {"\x1b[15;2~", {0x5800}}, // Shift-F5
        {"\x1b[21;2~", {0x5D00}}, // Shift-F10
        {"\x1b[25~", {0x5600}},   // F13 of the Linux console: Shift-F3
        {"\x1b[34~", {0x5D00}},   // F20: Shift-F10
        {"\x1b[21;5~", {0x6700}}, // Ctrl-F10
        {"\x1b[1;3P", {0x6800}},  // Alt-F1
        {"\x1b[23~", {0x8500}},   // F11 and F12 sit apart from F1-F10
        {"\x1b[24~", {0x8600}},
        {"\x1b[23;2~", {0x8700}}, // Shift-F11
        {"\x1b[24;5~", {0x8A00}}, // Ctrl-F12
        {"\x1b[24;3~", {0x8C00}}, // Alt-F12
        {"\x1b[Z", {0x0F00}},     // Shift-Tab
        {"\x1b[A", {0x4800}},
        {"\x1bOB", {0x5000}},
        {"\x1b[D", {0x4B00}},
        {"\x1b[C", {0x4D00}},
        {"\x1b[1;5A", {0x4800}},  // modifiers on arrows are dropped
        {"\x1b[H", {0x4700}},
        {"\x1bOF", {0x4F00}},
        {"\x1b[1~", {0x4700}},
        {"\x1b[4~", {0x4F00}},
        {"\x1b[5~", {0x4900}},
        {"\x1b[6~", {0x5100}},
        {"\x1b[2~", {0x5200}},
        {"\x1b[3~", {0x5300}},
        {"\x1bx", {0x2D00}},      // Alt-X
        {"\x1bX", {0x2D00}},
        {"\x1bi", {0x1700}},      // Alt-I
        {"\x1bn", {0x3100}},      // Alt-N
        {"\x1b" "1", {0x7800}},   // Alt-1
        {"\x1b" "9", {0x8000}},   // Alt-9
        {"\x1b" "0", {0x8100}},   // Alt-0
        {"\x1b", {0x011B}},       // ESC alone
        {"\x1b\x1b", {0x011B, 0x011B}},
        {"\x1bO", {0x1800}},      // Alt-O, not a sequence after all
        {"\x1b[", {0x011B, 0x1A5B}},
        {"\x1b.", {0x011B, 0x342E}},
        {"\x1b[200~", {}},        // bracketed paste and focus reports: no key
        {"\x1b[I", {}},
        {"\x1b[?1;2c", {}},
        {"\x1b[1\x03", {0x2E03}}, // a control byte breaks a sequence off
        {"\xc3\xa9", {0x0082}},   // UTF-8 e acute is CP437 82h
        {"\xe2\x95\x94", {0x00C9}},
        {"\xe2\x82\xac", {}},     // no CP437 byte for the euro sign
        {"\xa9z", {0x2C7A}},      // a stray continuation byte is dropped
        {"ab\x1b[Bc", {0x1E61, 0x3062, 0x5000, 0x2E63}},
    };
    for (const auto& c : cases) {
        Keys got = decode(c.bytes);
        EXPECT_EQ(got, c.keys) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(KeyDecoder, ConsolePrefixNamesEverySysopKey) {
    struct { const char* bytes; Keys keys; } cases[] = {
        {"\x1d" "2", {0x3C00}},  // F2
        {"\x1d" "0", {0x4400}},  // F10
        {"\x1d" "%", {0x5800}},  // Shift-F5
        {"\x1d" ")", {0x5D00}},  // Shift-F10
        {"\x1d" "!", {0x5400}},  // Shift-F1
        {"\x1d" "+", {0x4800}},  // Up
        {"\x1d" "-", {0x5000}},  // Down
        {"\x1d" "?", {0x4700}},  // Home
        {"\x1d" "<", {0x4900}},  // PgUp
        {"\x1d" ">", {0x5100}},  // PgDn
        {"\x1d" "i", {0x1700}},  // Alt-I
        {"\x1d" "M", {0x3200}},  // Alt-M
        {"\x1d" "q", {KEY_DETACH}},  // kept for leaving a served console: no Alt-Q
        {"\x1d" "Q", {KEY_DETACH}},
        {"\x1d\x1d", {0x001D}},  // the prefix itself
        {"\x1d" "~a", {0x1E61}},  // nothing for an unknown character
        {"\x1d\x1b[A", {0x1A5B, 0x1E41}},  // an escape after it is no key: what follows comes as typed
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes + 1;
}

TEST(KeyDecoder, ConsolePrefixWaitsForItsCharacter) {
    KeyDecoder d;
    std::uint16_t out[DECODER_MAX_OUT];
    EXPECT_EQ(key_decoder_feed(d, 0x1D, 0, out), 0);
    EXPECT_EQ(key_decoder_tick(d, 10 * ESC_WAIT_US, false, out), 0);
    ASSERT_EQ(key_decoder_feed(d, '5', 10 * ESC_WAIT_US, out), 1);
    EXPECT_EQ(out[0], 0x3F00);
}

TEST(KeyDecoder, OutsizedParametersAndOverlongSequencesAreUnknownKeys) {
    std::string overlong = "\x1b[";
    for (int i = 0; i < 20; ++i) overlong += "1;";
    struct { std::string bytes; Keys keys; } cases[] = {
        {"\x1b[99999999999~", {}},
        {"\x1b[1;99999999999P", {}},
        {"\x1bO99999999999P", {}},
        {"\x1b[999;2~", {}},         // the largest parameter still reads: no such key
        {"\x1b[1000~", {}},          // just past the cap
        {overlong + "~a", {0x1E61}},  // dropped whole; the next key is whole
        {overlong + "5~\x1b[A", {0x4800}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, EscAloneNeedsFiftyMillisecondsOfQuiet) {
    KeyDecoder d;
    std::uint16_t out[DECODER_MAX_OUT];
    EXPECT_EQ(key_decoder_feed(d, 0x1B, 1000, out), 0);
    EXPECT_EQ(key_decoder_tick(d, 1000 + ESC_WAIT_US - 1, false, out), 0);
    ASSERT_EQ(key_decoder_tick(d, 1000 + ESC_WAIT_US, false, out), 1);
    EXPECT_EQ(out[0], PC_ESC);
    EXPECT_EQ(key_decoder_tick(d, 1000 + 2 * ESC_WAIT_US, false, out), 0);
}

TEST(KeyDecoder, AltLetterWithinTheWaitAndEscThenLetterAfterIt) {
    KeyDecoder d;
    std::uint16_t out[DECODER_MAX_OUT];
    key_decoder_feed(d, 0x1B, 0, out);
    ASSERT_EQ(key_decoder_feed(d, 'x', 30000, out), 1);
    EXPECT_EQ(out[0], 0x2D00);
    key_decoder_feed(d, 0x1B, 100000, out);
    ASSERT_EQ(key_decoder_tick(d, 150000, false, out), 1);
    EXPECT_EQ(out[0], PC_ESC);
    ASSERT_EQ(key_decoder_feed(d, 'x', 160000, out), 1);
    EXPECT_EQ(out[0], 0x2D78);
}

TEST(KeyDecoder, SequenceSplitAcrossReads) {
    KeyDecoder d;
    std::uint16_t out[DECODER_MAX_OUT];
    int n = 0;
    for (char c : std::string("\x1b[1")) n += key_decoder_feed(d, static_cast<std::uint8_t>(c), 0, out);
    n += key_decoder_tick(d, 20000, false, out);
    for (char c : std::string("5;2")) n += key_decoder_feed(d, static_cast<std::uint8_t>(c), 20000, out);
    n += key_decoder_tick(d, 40000, false, out);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(key_decoder_feed(d, '~', 40000, out), 1);
    EXPECT_EQ(out[0], 0x5800);  // Shift-F5
}

// ---- through the BIOS keyboard ---------------------------------------------------

class TerminalInput : public bct::FreshPlatform {};

std::uint16_t key_ready() {
    Regs r;
    r.set_ah(0x01);
    intr(0x16, r);
    return r.zero() ? 0xFFFF : r.ax;
}
std::uint16_t read_key() {
    Regs r;
    r.set_ah(0x00);
    intr(0x16, r);
    return r.ax;
}

TEST_F(TerminalInput, ScriptedBytesGoThroughTheDecoder) {
    term_script_bytes("\x1b[21~q");
    EXPECT_EQ(crt_readkey(), 0);
    EXPECT_EQ(crt_readkey(), 0x44);
    EXPECT_EQ(crt_readkey(), 'q');
}

TEST_F(TerminalInput, EscAloneOnTheVirtualClock) {
    term_script_bytes("\x1b");
    EXPECT_EQ(key_ready(), 0xFFFF);
    advance_ms(49);
    EXPECT_EQ(key_ready(), 0xFFFF);
    advance_ms(1);
    EXPECT_EQ(key_ready(), PC_ESC);
}

TEST_F(TerminalInput, ReadingWaitsOutTheEscape) {
    std::int64_t t0 = host_monotonic_us();
    term_script_bytes("\x1b");
    EXPECT_EQ(read_key(), PC_ESC);  // int 16h waits in the idle loop
    EXPECT_GE(host_monotonic_us() - t0, ESC_WAIT_US);
}

TEST_F(TerminalInput, ScriptedKeysAndBytesKeepTheirOrder) {
    term_script_bytes("a\x1b");
    term_script_key(pc_ext(0x44));
    term_script_bytes("b");
    EXPECT_EQ(read_key(), 0x1E61);
    EXPECT_EQ(read_key(), PC_ESC);
    EXPECT_EQ(read_key(), 0x4400);
    EXPECT_EQ(read_key(), 0x3062);
}

std::string many_keys(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

TEST_F(TerminalInput, NoKeyIsLostWhileTheDoorIsBusy) {
    std::string text = many_keys(600);
    term_script_bytes(text);
    for (int i = 0; i < 5; ++i) key_ready();  // polls while nobody reads
    for (char c : text) ASSERT_EQ(read_key() & 0xFF, static_cast<std::uint8_t>(c));
    EXPECT_EQ(key_ready(), 0xFFFF);
}

TEST_F(TerminalInput, HostTerminalBytesAreReadWithoutLoss) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    pf().term.in_fd = p[0];
    std::string text = many_keys(1000) + "\x1b[A";
    ASSERT_EQ(::write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    for (int i = 0; i < 5; ++i) key_ready();
    EXPECT_LE(bios_key_count(), KEY_BUFFER_SIZE);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(read_key() & 0xFF, static_cast<std::uint8_t>(text[i])) << i;
    EXPECT_EQ(read_key(), 0x4800);
    ::close(p[1]);
    key_ready();  // end of file: the keyboard is gone, nothing breaks
    EXPECT_EQ(pf().term.in_fd, -1);
    ::close(p[0]);
}

}  // namespace
