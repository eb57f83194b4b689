// The status rows on the virtual screen: every page by cell and colour.
#include <gtest/gtest.h>

#include "console/status.h"
#include "input/keys.h"
#include "console_fixture.h"
#include "platform/host/terminal.h"
#include "runtime/local_screen.h"

namespace {

using bc::console_state;
using bc::pcbfiles_state;

class Status : public bct::Console {
protected:
    void SetUp() override {
        Console::SetUp();
        bc::open_status_line();
    }
    void conferences(std::uint16_t highest) {
        pcbfiles_state().cfg.highest_conference = highest;
        pcbfiles_state().conference_flags.assign(highest + 1u, 0);
    }
};

TEST_F(Status, CallerPageLaidOutByColumn) {
    EXPECT_EQ(row(24), " (Local) JOHN DOE - SPRINGFIELD, IL" + std::string(23, ' ') + "Bellcote 11:30 12:00");
    EXPECT_EQ(cells(24, 59, 8), "Bellcote");
    EXPECT_EQ(attr(73, 24), 0xF0) << "the sysop-next flag blinks";
    for (int col : {1, 20, 59, 72, 74, 79}) EXPECT_EQ(attr(col, 24), 0x70) << col;
    EXPECT_EQ(row(25), " (12-20-26)  #On=5  Sec0=20  Up=3/2k  Dn=4/4k  ()                0 (Home)=Help");
    EXPECT_EQ(attr(79, 25), 0x70);
    EXPECT_EQ(attr(80, 25), 0x07) << "column 80 is never written";
}

TEST_F(Status, CallerPageFlags) {
    bc::set_sys_text(bc::SYS_ERROR_CORRECTED, "-1");
    bc::set_sys_text(bc::SYS_PRINTER, "-1");
    bc::set_sys_text(bc::SYS_PAGE_BELL, "-1");
    bc::set_sys_text(bc::SYS_CALLER_ALARM, "-1");
    bc::set_sys_text(bc::SYS_SYSOP_NEXT, "X");
    bc::display_state().printer_echo = true;
    bc::input_state().activity = '7';
    bc::show_status(0);
    EXPECT_EQ(cells(24, 1, 10), " (LocalE) ");
    EXPECT_EQ(cells(24, 73, 1), "X");
    EXPECT_NE(row(25).find("  (PBA)P"), std::string::npos) << row(25);
    EXPECT_EQ(cells(25, 66, 1), "7");
}

TEST_F(Status, ANodeNumberStandsInBrightWhite) {
    pcbfiles_state().cfg.multi_node = true;
    bc::savestr(pcbfiles_state().cfg.node_text, "12");
    bc::show_status(0);
    EXPECT_EQ(cells(24, 1, 4), "12 (");
    EXPECT_EQ(attr(1, 24), 0x0F);
    EXPECT_EQ(attr(2, 24), 0x0F);
    EXPECT_EQ(attr(4, 24), 0x70);
    EXPECT_EQ(cells(25, 1, 2), " (") << "the second row has no prefix";
}

TEST_F(Status, ALongNameAndCityAreOverwrittenByTheDoorName) {
    pcbfiles_state().user_name = "BARTHOLOMEW MONTGOMERY-SMYTHE";
    bc::set_usr_text(bc::USR_CITY, "SOUTH SAN FRANCISCO, CAL");
    bc::show_status(0);
    EXPECT_EQ(cells(24, 42, 17), "SOUTH SAN FRANCIS") << "the city is cut where the door name starts";
    EXPECT_EQ(cells(24, 59, 21), "Bellcote 11:30 12:00 ");
}

TEST_F(Status, SecurityLevelZeroLeavesOutTheStatistics) {
    pcbfiles_state().security_level = 0;
    bc::show_status(0);
    EXPECT_EQ(cells(25, 1, 4), "  ()");
}

TEST_F(Status, DisplayOffClearsTheScreenAndHomesTheCursor) {
    bc::con_write("some text");
    bc::set_sys_text(bc::SYS_DISPLAY, " 0");
    bc::show_status(0);
    EXPECT_EQ(screen(), std::string(24, '\n'));
    EXPECT_EQ(bc::where_x(), 1);
    EXPECT_EQ(bc::where_y(), 1);
}

TEST_F(Status, KeysPageHasNoPrefix) {
    pcbfiles_state().cfg.multi_node = true;
    bc::savestr(pcbfiles_state().cfg.node_text, "3");
    bc::show_status(1);
    EXPECT_EQ(row(24), "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.4");
    EXPECT_EQ(row(25), "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat");
    EXPECT_EQ(attr(1, 24), 0x70);
}

TEST_F(Status, DetailsPageMasksThePassword) {
    bc::set_usr_text(bc::USR_DATA_PHONE, "217-555-0100");
    bc::set_usr_text(bc::USR_HOME_PHONE, "217-555-0199");
    bc::set_usr_text(bc::USR_EXPIRY_DATE, "271231");
    bc::set_usr_text(bc::USR_COMMENT_1, "likes chess");
    bc::set_usr_text(bc::USR_COMMENT_2, "pays in cash");
    bc::show_status(3);
    EXPECT_EQ(row(24), "  217-555-0100  /  217-555-0199   E/D: 271231  P/W: ************");
    EXPECT_EQ(row(25), "  C1: likes chess                      C2: pays in cash");
    EXPECT_EQ(screen().find("SECRET"), std::string::npos);
    EXPECT_EQ(console_state().status_page, 3);
}

TEST_F(Status, AreasPageWithoutConferences) {
    conferences(0);
    bc::show_status(2);
    EXPECT_EQ(row(24), "       m");
    EXPECT_EQ(row(25), " areas:");
    bc::show_status(2);
    EXPECT_EQ(console_state().areas_offset, 0);
}

TEST_F(Status, AreasPagePagesThroughOneHundredFiftyConferences) {
    conferences(150);
    pcbfiles_state().conference_flags[3] = 0x80;
    pcbfiles_state().conference_flags[141] = 0x81;
    bc::show_status(2);
    EXPECT_EQ(console_state().areas_offset, 0);
    EXPECT_EQ(row(24), "       m.........1.........2.........3.........4.........5.........6.........");
    EXPECT_EQ(cells(25, 1, 12), " areas:    3");
    EXPECT_EQ(attr(12, 25), 0x70);
    bc::show_status(2);
    EXPECT_EQ(console_state().areas_offset, 70);
    EXPECT_EQ(row(24), "       7.........8.........9........10........11........12........13.........");
    bc::show_status(2);
    EXPECT_EQ(console_state().areas_offset, 140);
    EXPECT_EQ(row(24), "      14........15");
    EXPECT_EQ(row(25), " areas:  1");
    EXPECT_EQ(attr(10, 25), 0xF0) << "a marked conference blinks";
    bc::show_status(2);
    EXPECT_EQ(console_state().areas_offset, 0);
}

TEST_F(Status, AreasRulerAndRowLineUpWithAOneDigitNode) {
    conferences(20);
    for (int n = 0; n <= 20; ++n) pcbfiles_state().conference_flags[n] = 0x80;
    bc::show_status(2);
    // Without a node prefix the ruler starts one column left of the row.
    EXPECT_EQ(row(24).find('m'), 7u);
    EXPECT_EQ(row(25).find('0'), 8u);
    pcbfiles_state().cfg.multi_node = true;
    bc::savestr(pcbfiles_state().cfg.node_text, "1");
    bc::show_status(0);
    bc::show_status(2);
    EXPECT_EQ(row(24).find('m'), 8u);
    EXPECT_EQ(row(25).find('0'), 8u);
}

TEST_F(Status, RedrawLeavesCursorAndColourAsTheyWere) {
    bc::goto_xy(7, 5);
    bc::set_text_attr(0x1E);
    bc::show_status(0);
    EXPECT_EQ(bc::where_x(), 7);
    EXPECT_EQ(bc::where_y(), 5);
    EXPECT_EQ(bc::text_attr(), 0x1E);
    // The caller window ends above the status rows.
    bc::con_write(std::string(30, '\n'));
    EXPECT_EQ(bc::where_y(), 23);
    EXPECT_EQ(cells(24, 1, 8), " (Local)");
}

TEST_F(Status, ClosingGivesTheRowsBack) {
    bc::close_status_line();
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(row(25), "");
    EXPECT_EQ(bc::where_y(), 23);
}

TEST_F(Status, TallerScreensUseTheirBottomRows) {
    for (int height : {43, 50}) {
        TearDown();
        SetUp();
        bc::term_set_height(height);
        start_door();
        bc::open_status_line();
        EXPECT_EQ(cells(height - 1, 1, 8), " (Local)") << height;
        EXPECT_EQ(cells(height, 1, 2), " (") << height;
    }
}

// A key wait redraws the rows at seconds 2, 30, 55 and 58 of its minute.
TEST_F(Status, AKeyWaitRedrawsTheRows) {
    pcbfiles_state().user_name = "MARY ROE";
    at_ms(1500, [this] { EXPECT_NE(row(24).find("JOHN DOE"), std::string::npos) << "not yet"; });
    at_ms(3000, [this] { keys("x"); });
    EXPECT_EQ(bc::get_key(), 'x');
    EXPECT_NE(row(24).find("MARY ROE"), std::string::npos) << row(24);
}

}  // namespace
