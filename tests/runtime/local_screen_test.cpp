#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/host/terminal.h"
#include "platform/interrupts.h"
#include "platform/platform_state.h"
#include "platform/video/video.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"
#include "support/fresh_platform.h"

namespace {

using namespace bc;

std::string row(int r) { return bct::screen_row(r); }

void fill_screen(char c) {
    for (int r = 0; r < video_rows(); ++r)
        for (int col = 0; col < SCREEN_COLS; ++col) video_put(col, r, static_cast<std::uint8_t>(c), 0x07);
}

class LocalScreen : public bct::FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        term_set_height(25);
    }
    LocalScreenState& st() { return runtime_state().screen; }
};

// ---- start-up ------------------------------------------------------------------

TEST_F(LocalScreen, OutputPathFromTheEnvironment) {
    struct { const char* pcb; const char* ovcrt; bool direct; } cases[] = {
        {nullptr, nullptr, true},  {"/BIO", nullptr, false},   {"/M:9600 /BIOS", nullptr, false},
        {"/bio", nullptr, true},   {"/Bio", nullptr, true},    {nullptr, "1", false},
        {nullptr, "", true},       {"/FOO", "Y", false},       {"/BIO", "", false},
    };
    for (auto c : cases) {
        TearDown();
        SetUp();
        if (c.pcb) host_env_put("PCB", c.pcb);
        if (c.ovcrt) host_env_put("OVCRT", c.ovcrt);
        local_screen_init();
        EXPECT_EQ(st().direct_video, c.direct) << (c.pcb ? c.pcb : "-") << " " << (c.ovcrt ? c.ovcrt : "-");
        EXPECT_EQ(crt_direct_video(), c.direct);
    }
}

TEST_F(LocalScreen, CallerRowsFromTheVideoMode) {
    struct { int height; const char* pcb; std::uint8_t ega_info; int caller_rows; } cases[] = {
        {25, nullptr, 0x60, 23}, {43, nullptr, 0x60, 41}, {50, nullptr, 0x60, 48}, {60, nullptr, 0x60, 48},
        {50, nullptr, 0x68, 23},  // a monochrome adapter is the active display
        {50, "/BIO", 0x60, 23},   // BIOS output does not ask
    };
    for (auto c : cases) {
        TearDown();
        SetUp();
        term_set_height(c.height);
        bios_set_ega_info(c.ega_info);
        if (c.pcb) host_env_put("PCB", c.pcb);
        local_screen_init();
        EXPECT_EQ(st().caller_rows, c.caller_rows) << c.height << " " << int(c.ega_info);
        // The whole screen is the window: the caller's rows and the two status rows.
        EXPECT_EQ(crt_win_y1(), 1);
        EXPECT_EQ(crt_win_y2(), c.caller_rows + 2);
        EXPECT_EQ(crt_win_x2(), 80);
    }
}

TEST_F(LocalScreen, ColourStateFromTheAttributeInForce) {
    set_text_attr(0x9E);
    local_screen_init();
    EXPECT_EQ(st().ansi_fg, 6);
    EXPECT_EQ(st().ansi_bg, 1);
}

// ---- the ANSI sequences ------------------------------------------------------------

struct AnsiCase {
    const char* name;
    std::vector<std::string> writes;  // one con_write each
    int x, y;                         // cursor before (window 1,1,80,25)
    std::uint8_t attr_before;
    int want_x, want_y;
    std::uint8_t want_attr;
    bool want_moved;
};

const AnsiCase ANSI_CASES[] = {
    {"plain text", {"Hello"}, 1, 1, 0x07, 6, 1, 0x07, false},
    {"position", {"\x1b[10;5H"}, 1, 1, 0x07, 5, 10, 0x07, true},
    {"position f", {"\x1b[10;5f"}, 1, 1, 0x07, 5, 10, 0x07, true},
    {"home", {"\x1b[H"}, 30, 12, 0x07, 1, 1, 0x07, true},
    {"column only", {"\x1b[;5H"}, 30, 12, 0x07, 5, 1, 0x07, true},
    {"empty middle parameter", {"\x1b[5;;10H"}, 30, 12, 0x07, 1, 5, 0x07, true},
    {"up past the top", {"\x1b[5A"}, 7, 3, 0x07, 7, 1, 0x07, true},
    {"up one", {"\x1b[A"}, 7, 3, 0x07, 7, 2, 0x07, true},
    {"down", {"\x1b[4B"}, 7, 3, 0x07, 7, 7, 0x07, true},
    {"down past the bottom stays", {"\x1b[40B"}, 7, 3, 0x07, 7, 3, 0x07, true},
    {"right", {"\x1b[10C"}, 7, 3, 0x07, 17, 3, 0x07, true},
    {"left past the edge", {"\x1b[10D"}, 7, 3, 0x07, 1, 3, 0x07, true},
    {"bright yellow on blue", {"\x1b[0;1;33;44m"}, 1, 1, 0x07, 1, 1, 0x1E, false},
    {"reset", {"\x1b[0m"}, 1, 1, 0xCE, 1, 1, 0x07, false},
    {"no parameter keeps colours", {"\x1b[m"}, 1, 1, 0x8F, 1, 1, 0x8F, false},
    {"intensity and blink kept", {"\x1b[32m"}, 1, 1, 0x8F, 1, 1, 0x8A, false},
    {"blink", {"\x1b[5;31;46m"}, 1, 1, 0x07, 1, 1, 0xB4, false},
    {"split after the parameters", {"\x1b[31m", "Red"}, 1, 1, 0x07, 4, 1, 0x04, false},
    {"split inside a number", {"\x1b[3", "1mRed"}, 1, 1, 0x07, 4, 1, 0x04, false},
    {"split right after ESC", {"\x1b", "[31mRed"}, 1, 1, 0x07, 4, 1, 0x04, false},
    {"the byte after ESC is not looked at", {"\x1b" "1mX"}, 5, 5, 0x07, 6, 5, 0x07, false},
    // A write that ends in ESC: the next write continues the sequence with
    // its first character.
    {"ESC ends one call", {"\x1b", "5m"}, 1, 1, 0x07, 1, 1, 0x87, false},
    {"ESC ends one call, text follows", {"\x1b", "1mX"}, 5, 5, 0x07, 6, 5, 0x0F, false},
    {"split in three", {"A\x1b", "[1;", "34mB"}, 1, 1, 0x07, 3, 1, 0x09, false},
    {"private mode is dropped", {"a\x1b[?7hb"}, 1, 1, 0x07, 3, 1, 0x07, false},
    {"unknown command", {"\x1b[3z"}, 4, 4, 0x07, 4, 4, 0x07, false},
    {"parameter over 255 before ;", {"\x1b[1m\x1b[256;31m"}, 1, 1, 0x07, 1, 1, 0x0C, false},
    {"last parameter over 255", {"\x1b[1;256m"}, 1, 1, 0x07, 1, 1, 0x0F, false},
    {"an eleventh parameter is dropped", {"\x1b[1;1;1;1;1;1;1;1;1;1;31m"}, 1, 1, 0x07, 1, 1, 0x0F, false},
};

void PrintTo(const AnsiCase& c, std::ostream* os) { *os << c.name; }

class Ansi : public LocalScreen, public ::testing::WithParamInterface<AnsiCase> {};

TEST_P(Ansi, Sequence) {
    const AnsiCase& c = GetParam();
    local_screen_init();
    set_text_attr(c.attr_before);
    goto_xy(c.x, c.y);
    st().cursor_moved = false;
    for (const std::string& w : c.writes) con_write(w);
    EXPECT_EQ(where_x(), c.want_x);
    EXPECT_EQ(where_y(), c.want_y);
    EXPECT_EQ(text_attr(), c.want_attr);
    EXPECT_EQ(st().cursor_moved, c.want_moved);
    EXPECT_FALSE(st().in_escape);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ansi, ::testing::ValuesIn(ANSI_CASES), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

TEST_F(LocalScreen, TextAroundSequencesIsShownInItsColours) {
    local_screen_init();
    con_write("a\x1b[1mb\x1b[0;31mc");
    con_write("\x1b[?7hd");
    EXPECT_EQ(row(1), "abcd");
    EXPECT_EQ(video_attr(0, 0), 0x07);
    EXPECT_EQ(video_attr(1, 0), 0x0F);
    EXPECT_EQ(video_attr(2, 0), 0x04);
    EXPECT_EQ(video_attr(3, 0), 0x04);
}

TEST_F(LocalScreen, SplitSequenceShowsNothingOfItself) {
    local_screen_init();
    con_write("x\x1b[3");
    EXPECT_TRUE(st().in_escape);
    con_write("1mRed");
    EXPECT_EQ(row(1), "xRed");
    EXPECT_EQ(video_attr(1, 0), 0x04);
}

TEST_F(LocalScreen, ClearScreenAndClearToEndOfLine) {
    local_screen_init();
    fill_screen('x');
    goto_xy(5, 2);
    con_write("\x1b[K");
    EXPECT_EQ(row(2), "xxxx");
    EXPECT_EQ(where_x(), 5);
    con_write("\x1b[2J");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
}

TEST_F(LocalScreen, ClearScreenClearsOnlyTheWindow) {
    local_screen_init();
    fill_screen('x');
    caller_window(23);
    con_write("\x1b[J");
    EXPECT_EQ(row(23), "");
    EXPECT_EQ(row(24), std::string(80, 'x'));
    EXPECT_EQ(row(25), std::string(80, 'x'));
}

TEST_F(LocalScreen, MonochromeDisplay) {
    struct { const char* seq; std::uint8_t attr; } cases[] = {
        {"\x1b[30;47m", 0x07},     // light grey on black
        {"\x1b[0;1;33;44m", 0x0E}, // background below foreground: black background
        {"\x1b[0;34;47m", 0x07},
        {"\x1b[0;37;40m", 0x07},
        {"\x1b[0;1;5;30;40m", 0x88},
    };
    Regs r;
    r.ax = 0x0007;  // mode 7
    intr(0x10, r);
    local_screen_init();
    for (auto c : cases) {
        con_write(c.seq);
        EXPECT_EQ(text_attr(), c.attr) << testing::PrintToString(std::string(c.seq));
    }
}

TEST_F(LocalScreen, SaveAndRestoreCursor) {
    local_screen_init();
    goto_xy(3, 4);
    con_write("\x1b[s\x1b[20;60H");
    st().cursor_moved = false;
    con_write("\x1b[u");
    EXPECT_EQ(where_x(), 3);
    EXPECT_EQ(where_y(), 4);
    EXPECT_TRUE(st().cursor_moved);
}

TEST_F(LocalScreen, RestoreWithoutSaveGoesHome) {
    local_screen_init();
    goto_xy(30, 10);
    con_write("\x1b[u");
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
}

TEST_F(LocalScreen, WriteLineEndsWithCrLf) {
    local_screen_init();
    goto_xy(10, 3);
    con_write_line("ab");
    EXPECT_EQ(row(3), std::string(9, ' ') + "ab");
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 4);
}

// ---- windows, cursor, attributes, keys ---------------------------------------------------

TEST_F(LocalScreen, GotoClampsBelowOneAndIgnoresOutsideTheWindow) {
    local_screen_init();
    set_window(11, 6, 30, 15);
    goto_xy(4, 5);
    goto_xy(21, 1);  // past the window's right edge
    EXPECT_EQ(where_x(), 4);
    goto_xy(-3, 0);
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
    EXPECT_EQ(video_cursor_col(), 10);
    EXPECT_EQ(video_cursor_row(), 5);
}

TEST_F(LocalScreen, HardwareCursorIgnoresTheWindowAndHides) {
    local_screen_init();
    set_window(11, 6, 30, 15);
    set_hw_cursor(1, 1);
    EXPECT_EQ(video_cursor_col(), 0);
    EXPECT_EQ(video_cursor_row(), 0);
    EXPECT_EQ(where_x(), 1);
    hide_cursor();
    EXPECT_EQ(video_cursor_row(), 25);
    EXPECT_FALSE(video_cursor_visible());
    con_write("x");  // writing brings the cursor back where the text goes on
    EXPECT_TRUE(video_cursor_visible());
    EXPECT_EQ(video_cursor_col(), 11);
    EXPECT_EQ(video_cursor_row(), 5);
}

TEST_F(LocalScreen, AttributesAndTheirSavedCopy) {
    local_screen_init();
    set_text_attr(0x1E);
    save_attr();
    attr_inverse();
    EXPECT_EQ(text_attr(), 0x70);
    attr_bright();
    EXPECT_EQ(text_attr(), 0x0F);
    attr_blink_inverse();
    EXPECT_EQ(text_attr(), 0xF0);
    restore_attr();
    EXPECT_EQ(text_attr(), 0x1E);
    EXPECT_EQ(saved_attr(), 0x1E);
}

TEST_F(LocalScreen, StatusColoursDoNotDisturbTheAnsiColours) {
    local_screen_init();
    con_write("\x1b[0;32;44m");
    save_attr();
    attr_inverse();
    restore_attr();
    con_write("\x1b[1m");  // adds intensity to the ANSI colours in force
    EXPECT_EQ(text_attr(), 0x1A);
}

TEST_F(LocalScreen, LocalKeysWithExtendedCodes) {
    local_screen_init();
    EXPECT_FALSE(local_key_pressed());
    term_script_key(pc_ext(0x44));
    term_script_key('y');
    EXPECT_TRUE(local_key_pressed());
    EXPECT_EQ(local_read_key(), 0);
    EXPECT_TRUE(local_key_pressed());
    EXPECT_EQ(local_read_key(), 0x44);
    EXPECT_EQ(local_read_key(), 'y');
    EXPECT_FALSE(local_key_pressed());
}

TEST_F(LocalScreen, BiosOutputShowsTheSameScreen) {
    host_env_put("PCB", "/BIO");
    local_screen_init();
    std::uint32_t calls = pf().bios.video_calls;
    con_write("\x1b[2;3H\x1b[1;31mHi\x1b[K");
    EXPECT_GT(pf().bios.video_calls, calls);
    EXPECT_EQ(row(2), "  Hi");
    EXPECT_EQ(video_attr(2, 1), 0x0C);
    EXPECT_EQ(video_attr(79, 1), 0x0C);
}

}  // namespace
