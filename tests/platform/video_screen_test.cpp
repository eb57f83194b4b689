#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/terminal.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"
#include "support/fresh_platform.h"

namespace {

using namespace bc;

std::string row(int r) { return bct::screen_row(r); }

// Every console test runs on both output paths: they must draw the same.
class Console : public bct::FreshPlatform, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        crt_set_direct_video(GetParam());
    }
};

TEST_P(Console, ScrollsOnlyTheWindowAtItsBottom) {
    for (int r = 1; r <= 25; ++r) video_put(0, r - 1, static_cast<std::uint8_t>('a' + r - 1), 0x07);
    crt_window(5, 2, 10, 4);
    crt_set_text_attr(0x1E);
    crt_write("one\r\ntwo\r\nthree\r\nfour");
    EXPECT_EQ(row(1), "a");
    EXPECT_EQ(row(2), "b   two");
    EXPECT_EQ(row(3), "c   three");
    EXPECT_EQ(row(4), "d   four");
    EXPECT_EQ(row(5), "e");
    // The new bottom line is blank in the text attribute, up to the window edge only.
    EXPECT_EQ(video_attr(9, 3), 0x1E);
    EXPECT_EQ(video_attr(10, 3), 0x07);
    EXPECT_EQ(crt_where_x(), 5);
    EXPECT_EQ(crt_where_y(), 3);
    EXPECT_EQ(video_cursor_col(), 8);
    EXPECT_EQ(video_cursor_row(), 3);
}

// Whole rows scroll without their cells moving: every reader of the
// screen still finds each row where it is shown, the rows outside the
// window untouched, however many lines went by and whichever way.
TEST_P(Console, WholeRowsScrollInTheirOrderAndLeaveTheRestAlone) {
    video_put(0, 23, 'S', 0x70);  // the status rows below the caller's window
    video_put(0, 24, 'T', 0x70);
    crt_window(1, 1, 80, 23);
    crt_set_text_attr(0x0E);
    for (int n = 1; n <= 100; ++n) crt_write("line " + std::to_string(n) + "\r\n");
    for (int r = 1; r <= 22; ++r) EXPECT_EQ(row(r), "line " + std::to_string(78 + r)) << r;
    EXPECT_EQ(row(23), "");
    EXPECT_EQ(video_attr(79, 22), 0x0E);  // the row that came in is blank in the text attribute
    EXPECT_EQ(row(24), "S");
    EXPECT_EQ(row(25), "T");
    video_scroll_down(0, 0, 79, 22, 2, 0x07);
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(row(3), "line 79");
    EXPECT_EQ(row(23), "line 99");
    EXPECT_EQ(row(24), "S");
    video_scroll_up(0, 2, 79, 4, 1, 0x07);  // a few rows inside the window
    EXPECT_EQ(row(3), "line 80");
    EXPECT_EQ(row(4), "line 81");
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(row(6), "line 82");
    video_set_rows(50);  // a taller screen keeps what the rows held
    EXPECT_EQ(row(3), "line 80");
    EXPECT_EQ(row(25), "T");
}

TEST_P(Console, CarriageReturnLineFeedAndBackspace) {
    crt_window(3, 1, 80, 25);
    crt_write("ab\bX");  // BS moves back without erasing
    EXPECT_EQ(row(1), "  aX");
    crt_write("\ncd");  // LF keeps the column
    EXPECT_EQ(row(2), "    cd");
    crt_write("\rZ");  // CR goes to the window's left edge
    EXPECT_EQ(row(2), "  Z cd");
    crt_write("\r\b\b\bQ");  // BS stops at the left edge
    EXPECT_EQ(row(2), "  Q cd");
}

TEST_P(Console, WrapsAtTheRightEdgeOfTheWindow) {
    crt_window(1, 1, 4, 2);
    crt_write("abcdefghij");
    EXPECT_EQ(row(1), "efgh");  // abcd scrolled off the two-row window
    EXPECT_EQ(row(2), "ij");
    EXPECT_EQ(crt_where_x(), 3);
    EXPECT_EQ(crt_where_y(), 2);
}

TEST_P(Console, BellSoundsAndIsNotDrawn) {
    crt_write("a\ab");
    EXPECT_EQ(row(1), "ab");
    EXPECT_EQ(term_bell_count(), 1);
}

TEST_P(Console, EveryOtherByteIsAGlyph) {
    crt_write(std::string_view("\x00\x01\x1b\x0c\xdb", 5));
    EXPECT_EQ(video_cell(0, 0).ch, 0x00);
    EXPECT_EQ(video_cell(1, 0).ch, 0x01);
    EXPECT_EQ(video_cell(2, 0).ch, 0x1B);
    EXPECT_EQ(video_cell(3, 0).ch, 0x0C);
    EXPECT_EQ(video_cell(4, 0).ch, 0xDB);
    EXPECT_EQ(crt_where_x(), 6);
}

TEST_P(Console, ClearWindowAndClearToEndOfLine) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) video_put(c, r, 'x', 0x07);
    crt_window(11, 6, 20, 8);
    crt_set_text_attr(0x4F);
    crt_goto_xy(4, 2);
    crt_clr_eol();
    EXPECT_EQ(row(7), std::string(13, 'x') + std::string(7, ' ') + std::string(60, 'x'));
    EXPECT_EQ(video_attr(19, 6), 0x4F);
    EXPECT_EQ(crt_where_x(), 4);  // the cursor stays
    crt_clr_scr();
    for (int r = 6; r <= 8; ++r) EXPECT_EQ(row(r), std::string(10, 'x') + std::string(10, ' ') + std::string(60, 'x'));
    EXPECT_EQ(row(5), std::string(80, 'x'));
    EXPECT_EQ(row(9), std::string(80, 'x'));
    EXPECT_EQ(crt_where_x(), 1);
    EXPECT_EQ(crt_where_y(), 1);
    EXPECT_EQ(video_cursor_col(), 10);
    EXPECT_EQ(video_cursor_row(), 5);
}

TEST_P(Console, InvalidWindowsAndPositionsAreIgnored) {
    crt_window(10, 5, 20, 10);
    crt_goto_xy(3, 4);
    crt_window(0, 1, 80, 25);   // column 0
    crt_window(1, 1, 81, 25);   // past the right edge
    crt_window(5, 5, 4, 10);    // x1 > x2
    crt_window(1, 1, 80, 26);   // past the last row
    EXPECT_EQ(crt_win_x1(), 10);
    EXPECT_EQ(crt_win_y2(), 10);
    EXPECT_EQ(crt_where_x(), 3);
    crt_goto_xy(12, 1);  // outside the window: stays
    crt_goto_xy(1, 7);
    crt_goto_xy(0, 1);
    EXPECT_EQ(crt_where_x(), 3);
    EXPECT_EQ(crt_where_y(), 4);
    crt_goto_xy(11, 6);  // the window's last cell
    EXPECT_EQ(video_cursor_col(), 19);
    EXPECT_EQ(video_cursor_row(), 9);
}

INSTANTIATE_TEST_SUITE_P(DirectAndBios, Console, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Bios"; });

using Screen = bct::FreshPlatform;

TEST_F(Screen, BiosOutputGoesThroughInt10AndDirectOutputDoesNot) {
    crt_set_direct_video(true);
    std::uint32_t before = pf().bios.video_calls;
    crt_write("hello\r\n");
    crt_clr_eol();
    EXPECT_EQ(pf().bios.video_calls, before);
    crt_set_direct_video(false);
    crt_write("hello");
    EXPECT_GT(pf().bios.video_calls, before + 5);
    EXPECT_EQ(row(2), "hello");
}

TEST_F(Screen, OnlyChangedCellsAreMarkedForTheRenderer) {
    VideoState& v = pf().video;
    std::memset(v.dirty, 0, sizeof v.dirty);
    v.any_dirty = v.all_dirty = false;
    crt_goto_xy(5, 3);
    crt_write("A");
    crt_goto_xy(5, 3);
    crt_write("A");  // the same cell again: no change
    int marked = 0;
    for (bool d : v.dirty) marked += d;
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(v.dirty[2 * SCREEN_COLS + 4]);
    EXPECT_TRUE(v.any_dirty);
}

// A scrolled screen's new line is drawn whole: text put on it counts as a
// change for the renderer once, and only when it differs.
TEST_F(Screen, TextOnARowMarkedWholeCountsOnlyRealChanges) {
    VideoState& v = pf().video;
    video_scroll_up(0, 0, SCREEN_COLS - 1, 24, 1, 0x07);
    v.any_dirty = false;
    std::uint32_t before = v.changes;
    video_put_text(0, 24, "hello", 0x07);
    EXPECT_EQ(v.changes, before + 1);
    EXPECT_TRUE(v.any_dirty);
    video_put_text(0, 24, "hello", 0x07);  // the same cells again
    EXPECT_EQ(v.changes, before + 1);
    video_put_text(0, 24, "hello", 0x1F);  // a new colour is a change
    EXPECT_EQ(v.changes, before + 2);
    EXPECT_EQ(row(25).substr(0, 5), "hello");
    video_put_text(3, 24, "a longer line", 0x1F);
    video_put_text(3, 24, "a longer Line", 0x1F);  // one cell in the middle
    EXPECT_EQ(v.changes, before + 4);
    video_put_text(3, 24, "a longer Line", 0x1F);
    EXPECT_EQ(v.changes, before + 4);
    EXPECT_EQ(row(25).substr(0, 16), "hela longer Line");
    EXPECT_EQ(video_cell(10, 24).attr, 0x1F);
}

TEST_F(Screen, RowsFollowTheTerminalHeight) {
    struct { int height, rows; } cases[] = {{0, 25}, {24, 25}, {42, 25}, {43, 43}, {49, 43}, {50, 50}, {70, 50}};
    for (auto c : cases) {
        term_set_height(c.height);
        EXPECT_EQ(video_rows(), c.rows) << c.height;
        EXPECT_EQ(crt_win_y2(), c.rows);
    }
}

TEST(Cp437, GlyphsAsUnicode) {
    struct { std::uint8_t ch; char32_t u; } cases[] = {
        {0x01, 0x263A}, {0x03, 0x2665}, {0x0F, 0x263C}, {0x10, 0x25BA}, {0x18, 0x2191}, {0x19, 0x2193},
        {0x1A, 0x2192}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {'A', 'A'},     {'~', '~'},     {0x7F, 0x2302},
        {0x80, 0x00C7}, {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xBA, 0x2551},
        {0xBB, 0x2557}, {0xC4, 0x2500}, {0xC5, 0x253C}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xCE, 0x256C},
        {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588}, {0xDF, 0x2580}, {0xE1, 0x00DF}, {0xE3, 0x03C0},
        {0xF8, 0x00B0}, {0xFB, 0x221A}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (auto c : cases) EXPECT_EQ(static_cast<std::uint32_t>(cp437_to_unicode(c.ch)), static_cast<std::uint32_t>(c.u)) << int(c.ch);
}

TEST(Cp437, UpperHalfMapsBackOneToOne) {
    for (int ch = 0x80; ch <= 0xFF; ++ch)
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(ch))), ch) << ch;
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);  // the euro sign has no CP437 byte
}

TEST_F(Screen, RowAsUtf8) {
    crt_write("\xc9\xcd\xbb ok");
    EXPECT_EQ(video_row_utf8(0), "\u2554\u2550\u2557 ok");
}

}  // namespace
