#include <gtest/gtest.h>

#include <cerrno>

#include "platform/bios/bios.h"
#include "platform/host/seam.h"
#include "platform/host/terminal.h"
#include "platform/interrupts.h"
#include "platform/video/video.h"
#include "support/fresh_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace bc;
using Bios = bct::FreshPlatform;

Regs video(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    intr(0x10, r);
    return r;
}

std::string row(int r) {
    std::string s = video_row_text(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST_F(Bios, CursorOfPageZero) {
    video(0x0200, 0x0000, 0, 0x0A05);  // row 10, column 5
    Regs r = video(0x0300);
    EXPECT_EQ(r.dh(), 10);
    EXPECT_EQ(r.dl(), 5);
    video(0x0200, 0x0100, 0, 0x0000);  // page 1 is not shown
    EXPECT_EQ(video(0x0300).dx, 0x0A05);
}

TEST_F(Bios, WriteCharacterAndAttributeRepeatsWithoutMovingTheCursor) {
    video(0x0200, 0, 0, 0x004E);  // row 0, column 78
    video(0x0941, 0x001F, 4);     // 'A' in 1Fh, 4 times: on into row 1
    EXPECT_EQ(video_row_text(0).substr(78), "AA");
    EXPECT_EQ(row(1), "AA");
    EXPECT_EQ(video_attr(1, 1), 0x1F);
    EXPECT_EQ(video_cursor_col(), 78);
    Regs r = video(0x0800);
    EXPECT_EQ(r.al(), 'A');
    EXPECT_EQ(r.ah(), 0x1F);
}

TEST_F(Bios, ScrollUpAndDownARectangle) {
    for (int rr = 0; rr < 5; ++rr)
        for (int c = 0; c < 6; ++c) video_put(c, rr, static_cast<std::uint8_t>('0' + rr), 0x07);
    video(0x0601, 0x4700, 0x0101, 0x0304);  // rows 1-3, columns 1-4, up by 1, fill 47h
    EXPECT_EQ(row(0), "000000");
    EXPECT_EQ(row(1), "122221");
    EXPECT_EQ(row(2), "233332");
    EXPECT_EQ(row(3), "3    3");
    EXPECT_EQ(video_attr(2, 3), 0x47);
    EXPECT_EQ(row(4), "444444");
    video(0x0702, 0x0700, 0x0000, 0x0405);  // rows 0-4, columns 0-5, down by 2
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "000000");
    EXPECT_EQ(row(3), "122221");
    video(0x0600, 0x0700, 0x0000, 0x184F);  // AL 0: the whole screen blank
    for (int rr = 0; rr < 25; ++rr) EXPECT_EQ(row(rr), "");
}

TEST_F(Bios, TeletypeScrollsTheScreenAndRingsTheBell) {
    video(0x0200, 0, 0, 0x1800);  // last row
    for (char c : std::string("ab\a\r\ncd")) video(static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c)));
    EXPECT_EQ(row(23), "ab");
    EXPECT_EQ(row(24), "cd");
    EXPECT_EQ(term_bell_count(), 1);
    EXPECT_EQ(video_cursor_row(), 24);
    EXPECT_EQ(video_cursor_col(), 2);
}

TEST_F(Bios, VideoMode) {
    Regs r = video(0x0F00);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
    video(0x0007);
    EXPECT_EQ(video(0x0F00).al(), 7);
}

TEST_F(Bios, CharacterGeneratorRowsFollowTheTerminal) {
    struct { int height; int dl; } cases[] = {{0, 24}, {24, 24}, {25, 24}, {42, 24}, {43, 42}, {49, 42}, {50, 49}, {60, 49}};
    for (auto c : cases) {
        term_set_height(c.height);
        Regs r = video(0x1130, 0, 0, 0x0017);
        EXPECT_EQ(r.dl(), c.dl) << c.height;
        EXPECT_EQ(bios_data_byte(0x84), c.dl);
    }
}

TEST_F(Bios, DataAreaSaysEgaOrVgaIsActive) {
    EXPECT_EQ(bios_data_byte(0x87) & 0x08, 0);
    bios_set_ega_info(0x68);
    EXPECT_EQ(bios_data_byte(0x87), 0x68);
    EXPECT_EQ(bios_data_byte(0x49), 3);
}

// ---- keyboard ----------------------------------------------------------------

Regs keyboard(std::uint8_t ah) {
    Regs r;
    r.set_ah(ah);
    intr(0x16, r);
    return r;
}

TEST_F(Bios, KeyReadyLeavesTheKeyAndReadTakesIt) {
    EXPECT_TRUE(keyboard(0x01).zero());
    term_script_key(0x1E61);
    term_script_key(pc_ext(0x44));  // F10
    Regs r = keyboard(0x01);
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.ax, 0x1E61);
    EXPECT_EQ(keyboard(0x01).ax, 0x1E61);
    EXPECT_EQ(keyboard(0x00).ax, 0x1E61);
    r = keyboard(0x00);
    EXPECT_EQ(r.al(), 0);
    EXPECT_EQ(r.ah(), 0x44);
    EXPECT_TRUE(keyboard(0x01).zero());
}

// Ctrl-] q leaves a served console in bellcote-sysop; the door itself
// never gets a key for it.
TEST_F(Bios, TheDetachKeyNeverReachesTheKeyboard) {
    term_script_bytes("\x1dqa\x1dQ");
    EXPECT_EQ(keyboard(0x00).ax, 0x1E61);
    EXPECT_TRUE(keyboard(0x01).zero());
    EXPECT_EQ(term_take_detach(), 2);
    EXPECT_EQ(term_take_detach(), 0);
}

std::int64_t g_key_due = 0;
void script_key_when_due() {
    if (g_key_due && host_monotonic_us() >= g_key_due) {
        term_script_key(0x1C0D);
        g_key_due = 0;
    }
}

TEST_F(Bios, ReadKeyWaitsInTheIdleLoop) {
    std::int64_t start = host_monotonic_us();
    g_key_due = start + 200000;
    host_idle_add(-1, nullptr, script_key_when_due);
    EXPECT_EQ(keyboard(0x00).ax, 0x1C0D);
    EXPECT_GE(host_monotonic_us() - start, 200000);
    EXPECT_LT(host_monotonic_us() - start, 250000);
}

TEST_F(Bios, ConsoleReadKeyGivesExtendedKeysInTwoCalls) {
    term_script_key(pc_ext(0x3B));
    term_script_key(0x1E61);
    EXPECT_TRUE(crt_keypressed());
    EXPECT_EQ(crt_readkey(), 0);
    EXPECT_TRUE(crt_keypressed());  // the scan code is still to come
    EXPECT_EQ(crt_readkey(), 0x3B);
    EXPECT_EQ(crt_readkey(), 'a');
    EXPECT_FALSE(crt_keypressed());
}

TEST(PcScan, UsKeyboard) {
    struct { std::uint8_t ch, scan; } cases[] = {{'a', 0x1E}, {'X', 0x2D}, {'i', 0x17}, {'1', 0x02}, {'0', 0x0B},
                                                  {'!', 0x02}, {'\r', 0x1C}, {27, 0x01}, {' ', 0x39}, {3, 0x2E},
                                                  {'/', 0x35}, {'m', 0x32}, {'\\', 0x2B}, {0xE9, 0}};
    for (auto c : cases) EXPECT_EQ(pc_scan_of(c.ch), c.scan) << int(c.ch);
}

// ---- printer -----------------------------------------------------------------

std::uint8_t print(std::uint16_t port, char ch) {
    Regs r;
    r.set_ah(0x00);
    r.set_al(static_cast<std::uint8_t>(ch));
    r.dx = port;
    intr(0x17, r);
    return r.ah();
}

TEST_F(Bios, PrinterWithoutBackendTimesOut) {
    EXPECT_EQ(print(0, 'x') & 0x01, 0x01);
    Regs r;
    r.set_ah(0x02);
    intr(0x17, r);
    EXPECT_EQ(r.ah() & 0x01, 0x01);
}

TEST_F(Bios, PrinterAppendsToItsFile) {
    bct::TempDir tmp("lpt");
    tmp.write("lpt", "old\n");
    host_env_put("BELLCOTE_PRINTER", tmp.path("lpt").string());
    for (char c : std::string("Hi\r\n")) EXPECT_EQ(print(0, c), 0x90);
    EXPECT_EQ(print(1, 'x') & 0x01, 0x01);  // LPT2 is not there
    EXPECT_EQ(tmp.read("lpt"), "old\nHi\r\n");
}

TEST_F(Bios, PrinterWriteFailureTimesOut) {
    bct::TempDir tmp("lpt");
    tmp.write("lpt", "");
    host_env_put("BELLCOTE_PRINTER", tmp.path("lpt").string());
    EXPECT_EQ(print(0, 'a'), 0x90);
    seam_fail(SysCall::Write, ENOSPC);
    EXPECT_EQ(print(0, 'b') & 0x01, 0x01);
    EXPECT_EQ(print(0, 'c'), 0x90);
}

TEST_F(Bios, PrinterThatCannotBeOpenedTimesOut) {
    host_env_put("BELLCOTE_PRINTER", "/nonexistent-dir/lpt");
    EXPECT_EQ(print(0, 'x') & 0x01, 0x01);
}

}  // namespace
