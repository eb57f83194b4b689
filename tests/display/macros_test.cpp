#include <gtest/gtest.h>

#include "display/display_state.h"
#include "display/macros.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/host/terminal.h"
#include "runtime/util.h"
#include "support/scripted.h"

namespace {

using bc::pcbfiles_state;
using bc::display_state;
using bc::Str255;

class Macros : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
    }
    std::string expand(const std::string& in) {
        Str255 t(in);
        bc::expand_macros(t);
        return t.str();
    }
};

TEST_F(Macros, PlainTextComesBackUnchanged) {
    EXPECT_EQ(expand("Hello there"), "Hello there");
    EXPECT_EQ(expand("Cost $5"), "Cost $5");
    EXPECT_EQ(expand("mail me @ home"), "mail me @ home");
}

TEST_F(Macros, NumbersGetThousandsSeparators) {
    display_state().p5w = 1234;
    EXPECT_EQ(expand("in $5W$ minutes"), "in 1,234 minutes");
    display_state().p5w = 65535;
    EXPECT_EQ(expand("$5W$"), "65,535");
    display_state().p7l = -1234567;
    EXPECT_EQ(expand("$7L$"), "-1,234,567");
    EXPECT_EQ(expand("$8S$"), "0");
}

TEST_F(Macros, FixedWords) {
    EXPECT_EQ(expand("$YES$/$NO$"), "YES/NO");
    EXPECT_EQ(expand("@NUMCALLS@ $LASTMSGNO$ $MSGCOUNT$[@INCONF@]"), "-1 0 0[]");
}

TEST_F(Macros, ColourCodes) {
    pcbfiles_state().ansi_on = true;
    EXPECT_EQ(expand("@X1E"), "\x1b[0;1;33;44m");
    EXPECT_EQ(expand("$RED$r$DEFAULT$"), "\x1b[0;1;31mr\x1b[0m");
    EXPECT_EQ(expand("@XZZ"), "@xZZ");
    EXPECT_EQ(expand("@X1e@X07"), "@x1e\x1b[0m");  // lower case is no code; the next one still is
    pcbfiles_state().ansi_on = false;
    EXPECT_EQ(expand("@X1E$RED$text"), "text");
}

TEST_F(Macros, ActionMacros) {
    bc::set_sys_text(bc::SYS_CALLER_ALARM, "-1");
    int bells = bc::term_bell_count();
    EXPECT_EQ(expand("A@BEEP@B"), "AB");
    EXPECT_EQ(bc::term_bell_count(), bells + 1);

    bc::set_usr_byte(bc::USR_PAGE_LENGTH, 23);
    EXPECT_EQ(expand("x@MORE@y"), "");
    EXPECT_EQ(display_state().line_count, 24);

    EXPECT_EQ(expand("$NONSTOP$text"), "text");
    EXPECT_EQ(display_state().line_count, -30000);

    EXPECT_EQ(expand("@CLS@x@CLS@"), "\x1b[2J\f\r \rx");
    EXPECT_EQ(display_state().line_count, 1);
    EXPECT_EQ(expand("a$CLREOL$b"), "a\x1b[Kb");
}

TEST_F(Macros, TextParametersAreNotExpandedAgain) {
    pcbfiles_state().user_name = "JOHN DOE";
    display_state().p2 = "$NAME$ typed this";
    EXPECT_EQ(expand("$2$"), "$NAME$ typed this");
    display_state().p2 = "see $3$";
    display_state().p3 = "three";
    EXPECT_EQ(expand("$2$ $3$"), "see $3$ three");
}

// What a macro puts in is text: it is never scanned for macro names again,
// and no name is made of it and the text around it.
TEST_F(Macros, InsertedValuesAreNeverExpanded) {
    bc::savestr(pcbfiles_state().cfg.sysop_name, "Mary Reed");
    bc::set_usr_text(bc::USR_HOME_PHONE, "555-0100");
    pcbfiles_state().ansi_on = true;
    pcbfiles_state().user_name = "@CLS@$SYSOP$ @HOMEPHONE@";
    EXPECT_EQ(expand("@USER@ and $NAME$"), "@CLS@$SYSOP$ @HOMEPHONE@ and @CLS@$SYSOP$ @HOMEPHONE@");
    EXPECT_EQ(display_state().line_count, 0);
    bc::set_usr_text(bc::USR_CITY, "@X1F$RED$@BEEP@@MORE@");
    EXPECT_EQ(expand("[@CITY@]"), "[@X1F$RED$@BEEP@@MORE@]");
    bc::set_usr_text(bc::USR_CITY, "SYSOP$");
    EXPECT_EQ(expand("$@CITY@"), "$SYSOP$");
    display_state().p2 = "$IFMEMBER-0$";
    EXPECT_EQ(expand("$2$"), "$IFMEMBER-0$");
    // A value holding its own name goes in once for each name in the text.
    pcbfiles_state().user_name = "a@USER@";
    EXPECT_EQ(expand("@USER@-@USER@"), "a@USER@-a@USER@");
}

TEST_F(Macros, ReplacementsAndRestartsAreBounded) {
    // Ten replacements per find.
    pcbfiles_state().user_name = "a";
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "@USER@";
    EXPECT_EQ(expand(twelve), std::string(12, 'a'));
    // Twenty finds restart the scan; after them it runs on to the end once.
    std::string codes;
    for (int i = 0; i < 25; ++i) codes += "@XZZ";
    std::string want;
    for (int i = 0; i < 25; ++i) want += i < 20 ? "@xZZ" : "@XZZ";
    EXPECT_EQ(expand(codes), want);
}

TEST_F(Macros, CallerFields) {
    bc::set_sys_text(bc::SYS_CONNECT_SPEED, "Local");
    bc::set_sys_text(bc::SYS_PORT_SPEED, "11520");
    EXPECT_EQ(expand("$C$ @BPS@ $B$"), "Local Local 115200");
    bc::set_usr_text(bc::USR_CITY, "Springfield");
    bc::set_usr_text(bc::USR_LAST_DATE_ON, "920703");
    bc::set_usr_text(bc::USR_LAST_TIME_ON, "09:05");
    bc::set_usr_word(bc::USR_TIMES_ON, 1500);
    EXPECT_EQ(expand("@CITY@|@LASTDATEON@|@LASTTIMEON@|@NUMTIMESON@"), "Springfield|07-03-92|09:05|1,500");
    EXPECT_EQ(expand("@SYSDATE@ @SYSTIME@"), "12-22-26 12:00");
}

TEST_F(Macros, NamesOfValuesNotLoadedStay) {
    EXPECT_EQ(expand("$SYSOP$ on $NODE$ of @BOARDNAME@"), "$SYSOP$ on $NODE$ of @BOARDNAME@");
    bc::savestr(pcbfiles_state().cfg.board_name, "Harbour BBS   ");
    EXPECT_EQ(expand("@BOARDNAME@!"), "Harbour BBS!");
}

TEST_F(Macros, ByteAmounts) {
    bc::set_sys_word(bc::SYS_KBYTE_LIMIT, 32767);
    EXPECT_EQ(expand("@BYTELIMIT@/@BYTESLEFT@"), "Unlimited/Unlimited");
    bc::set_sys_word(bc::SYS_KBYTE_LIMIT, 1000);
    bc::set_usr_word(bc::USR_EXTRA_KBYTES, 500);
    std::uint8_t mbf[8];
    bc::real_to_mbf_double(51200.0, mbf);  // 50k used today
    std::copy(mbf, mbf + 8, bc::user_record() + bc::USR_TODAY_BYTES.offset);
    EXPECT_EQ(expand("@BYTELIMIT@ @BYTESLEFT@ @DAYBYTES@"), "1,000k 1,450k 50k");
    bc::real_to_mbf_double(2048000.0 * 1024, mbf);
    std::copy(mbf, mbf + 8, bc::user_record() + bc::USR_DOWNLOAD_BYTES.offset);
    EXPECT_EQ(expand("@DLBYTES@"), "2,048,000k");
    bc::set_sys_word(bc::SYS_KBYTE_LIMIT, 10);
    bc::set_usr_word(bc::USR_EXTRA_KBYTES, 0);
    EXPECT_EQ(expand("@BYTESLEFT@"), "0k");  // more used than allowed
}

TEST_F(Macros, ConferenceMembership) {
    EXPECT_EQ(expand("$IFMEMBER-0$ rest"), "NO  rest");
    pcbfiles_state().conference_flags = {0x80};
    EXPECT_EQ(expand("$IFMEMBER-0$ rest"), "YES rest");
    EXPECT_EQ(expand("$IFMEMBER-7$ rest"), "NO  rest");  // beyond the board
}

TEST_F(Macros, DispPrefixStays) { EXPECT_EQ(expand("$DISP-NEWS"), "$DISP-NEWS"); }

}  // namespace
