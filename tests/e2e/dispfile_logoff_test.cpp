// The logoff screen end to end: a caller whose time is used up is logged
// off by the door, which shows the variant of the logoff screen that suits
// the caller's terminal and language. The real program runs in tmux on a
// copy of the example node with the clock set by libfaketime.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Node;
using e2e::le16;
using e2e::RunOptions;

// A caller on the example node whose time ran out at 12:00: logged on at
// 11:40 with 20 minutes allowed and nothing added.
struct Caller {
    bool ansi;
    std::string language;  // four characters, blanks for none
};

std::string logoff_screen(const Caller& c, std::string* colour_screen = nullptr) {
    Node node;
    node.set_line("PCBOARD.DAT", 47, "C:\\GEN\\LOGOFF");
    node.patch("PCBOARD.SYS", 11, c.ansi ? "Y" : "N");           // graphics
    node.patch("PCBOARD.SYS", 52, le16(11 * 60 + 40));            // logon minute
    node.patch("PCBOARD.SYS", 54, le16(0));                       // prior minutes
    node.patch("PCBOARD.SYS", 61, le16(20));                      // time allowed
    node.patch("PCBOARD.SYS", 76, le16(0) + le16(0));             // added and credited minutes
    node.patch("PCBOARD.SYS", 80, (c.language + "    ").substr(0, 4));

    RunOptions o;
    o.args = {"C:\\BELLCOTE.CFG", "C:\\"};
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "wav:" + node.path("speaker.wav").string();
    o.env["NOCD"] = "1";
    o.faketime = "@2026-12-22 12:00:00 x10";
    // A console without a second screen, as a node's is: the logoff screen
    // stays as drawn when the door ends, and is read from there.
    o.env["TERM"] = "linux";
    Door door(node, o);
    EXPECT_EQ(door.wait_exit(30s), 0);
    if (colour_screen) *colour_screen = door.screen(true);
    return door.screen();
}

TEST(DispfileLogoff, APlainCallerGetsThePlainScreen) {
    std::string s = logoff_screen({false, ""});
    EXPECT_NE(s.find("Thank you for calling"), std::string::npos) << s;
    EXPECT_NE(s.find("Call again soon."), std::string::npos) << s;
    EXPECT_EQ(s.find("T h a n k s"), std::string::npos) << s;
    EXPECT_EQ(s.find("@X"), std::string::npos) << "colour codes vanish without ANSI" << s;
    EXPECT_EQ(s.find("@BOARDNAME@"), std::string::npos) << "macros are filled in" << s;
}

TEST(DispfileLogoff, AnAnsiCallerGetsTheAnsiScreenDrawnWhereItsCursorMovesGo) {
    std::string colour;
    std::string s = logoff_screen({true, ""}, &colour);
    std::istringstream rows(s);
    std::vector<std::string> row;
    for (std::string r; std::getline(rows, r);) row.push_back(r);
    ASSERT_GE(row.size(), 11u) << s;
    EXPECT_EQ(row[1].rfind(std::string(9, ' ') + "\u2554\u2550\u2550", 0), 0u) << "box at row 2, column 10:\n" << s;
    EXPECT_NE(row[2].find("\u2551    T h a n k s   f o r   c a l l i n g     \u2551"), std::string::npos) << s;
    EXPECT_NE(row[3].find("\u255a\u2550"), std::string::npos) << s;
    EXPECT_NE(row[10].find("\u2591\u2592\u2593\u2588 Call again soon!"), std::string::npos) << s;
    EXPECT_EQ(s.find("Thank you for calling"), std::string::npos) << s;
    EXPECT_EQ(s.find("@X"), std::string::npos) << s;
    // The title is drawn on blue.
    std::size_t title = colour.find("T h a n k s");
    ASSERT_NE(title, std::string::npos) << colour;
    std::string before = colour.substr(colour.rfind('\n', title) + 1, title - colour.rfind('\n', title) - 1);
    EXPECT_NE(before.find("44"), std::string::npos) << before;
}

TEST(DispfileLogoff, TheCallersLanguageIsPreferredToThePlainScreen) {
    std::string s = logoff_screen({false, ".SPA"});
    EXPECT_NE(s.find("Gracias por llamar"), std::string::npos) << s;
    EXPECT_EQ(s.find("Thank you for calling"), std::string::npos) << s;
}

TEST(DispfileLogoff, WithAnsiTheGraphicsVariantComesBeforeTheLanguage) {
    // There is no LOGOFFG.SPA: LOGOFFG is tried before LOGOFF.SPA.
    std::string s = logoff_screen({true, ".SPA"});
    EXPECT_NE(s.find("T h a n k s"), std::string::npos) << s;
    EXPECT_EQ(s.find("Gracias"), std::string::npos) << s;
}

}  // namespace
