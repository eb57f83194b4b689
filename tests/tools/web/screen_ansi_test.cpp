#include "sysop/web/screen_ansi.h"

#include <gtest/gtest.h>

namespace {

using bc::SCREEN_COLS;

TEST(ScreenAnsi, PcAttributesAsSgr) {
    struct Case {
        std::uint8_t attr;
        const char* sgr;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},  // light grey on black
        {0x70, "\x1b[0;30;47m"},  // the status rows: black on light grey
        {0x0F, "\x1b[0;97;40m"},  // bright white
        {0x01, "\x1b[0;34;40m"},  // the PC's blue is ANSI's 4
        {0x04, "\x1b[0;31;40m"},  // its red ANSI's 1
        {0x0E, "\x1b[0;93;40m"},  // yellow (bright brown)
        {0x1B, "\x1b[0;96;44m"},  // bright cyan on blue
        {0x63, "\x1b[0;36;43m"},  // cyan on brown
        {0xF0, "\x1b[0;30;47;5m"},  // blinking black on light grey
    };
    for (const Case& c : cases) EXPECT_EQ(web::attr_sgr(c.attr), c.sgr) << int(c.attr);
}

bc::WireScreen blank() {
    bc::WireScreen s;
    s.rows = 25;
    s.cursor_col = 0;
    s.cursor_row = 0;
    return s;
}

TEST(ScreenAnsi, TheFirstUpdateDrawsEveryCellAfterThatOnlyChanges) {
    web::ScreenToAnsi a;
    bc::WireScreen s = blank();
    std::string first = a.update(s);
    // 25 rows of 80 blanks, each cell written.
    std::size_t blanks = 0;
    for (char c : first) blanks += c == ' ';
    EXPECT_EQ(blanks, 25u * SCREEN_COLS);
    EXPECT_EQ(a.update(s), "") << "nothing changed";

    s.cells[3 * SCREEN_COLS + 10] = {'H', 0x0F};
    s.cells[3 * SCREEN_COLS + 11] = {'i', 0x0F};
    s.cells[24 * SCREEN_COLS + 79] = {0x01, 0x70};
    s.cursor_col = 12;
    s.cursor_row = 3;
    EXPECT_EQ(a.update(s),
              "\x1b[?25l"
              "\x1b[4;11H\x1b[0;97;40mHi"
              "\x1b[25;80H\x1b[0;30;47m\xE2\x98\xBA"
              "\x1b[4;13H\x1b[?25h");
    s.cursor_row = -1;  // hidden
    EXPECT_EQ(a.update(s), "\x1b[?25l");
}

// Control bytes on the door's screen are glyphs in the page, never
// controls of its terminal.
TEST(ScreenAnsi, ControlBytesAreDrawnAsGlyphs) {
    web::ScreenToAnsi a;
    bc::WireScreen s = blank();
    a.update(s);
    const std::uint8_t bytes[] = {0x1B, 0x07, 0x0A, 0x0D, 0x08, 0x00};
    for (int i = 0; i < 6; ++i) s.cells[i] = {bytes[i], 0x07};
    std::string out = a.update(s);
    EXPECT_EQ(out,
              "\x1b[?25l\x1b[1;1H\x1b[0;37;40m"
              "\xE2\x86\x90\xE2\x80\xA2\xE2\x97\x99\xE2\x99\xAA\xE2\x97\x98 "
              "\x1b[1;1H\x1b[?25h");
}

TEST(ScreenAnsi, AnotherRowCountDrawsEverythingAgain) {
    web::ScreenToAnsi a;
    bc::WireScreen s = blank();
    a.update(s);
    s.rows = 50;
    std::string out = a.update(s);
    std::size_t blanks = 0;
    for (char c : out) blanks += c == ' ';
    EXPECT_EQ(blanks, 50u * SCREEN_COLS);
    EXPECT_EQ(a.rows(), 50);
}

}  // namespace
