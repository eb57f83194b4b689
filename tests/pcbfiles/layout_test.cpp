// The layouts of PCBOARD.SYS and the user record as the BBS writes them:
// every offset and width here is the format's own number, written out, so
// that a wrong field in the code cannot agree with its test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/display_state.h"
#include "display/macros.h"
#include "input/input_state.h"
#include "input/timelimit.h"
#include "lifecycle/close.h"
#include "lifecycle/startup.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_node.h"
#include "pcbfiles/pcb_state.h"

namespace {

using bc::pcbfiles_state;

// Checks the PCBOARD.SYS and user record layouts in two ways. A table test compares each listed
// bc::Field with a literal offset and width. The Layouts fixture builds both files as raw bytes,
// has program_startup and then open_door read them, and looks at the state, the macro texts and
// the files as close_door leaves them. A test that alters rec_ must write it to USERS again before
// the door opens, since start-up takes the bytes from disk.
struct Layout {
    const char* name;
    bc::Field field;
    std::uint16_t offset;
    std::uint16_t width;
};

class RecordFields : public ::testing::TestWithParam<Layout> {};

TEST_P(RecordFields, SitWhereTheFormatPutsThem) {
    const Layout& l = GetParam();
    EXPECT_EQ(l.field.offset, l.offset) << l.name;
    EXPECT_EQ(l.field.width, l.width) << l.name;
}

// The conference is held twice, as a byte at 65 and as a word at 142. The list is no full map:
// bytes 40 to 51, for instance, have no row.
INSTANTIATE_TEST_SUITE_P(
    PcboardSys, RecordFields,
    ::testing::Values(Layout{"sys_display", bc::SYS_DISPLAY, 0, 2}, Layout{"sys_printer", bc::SYS_PRINTER, 2, 2},
                      Layout{"sys_page_bell", bc::SYS_PAGE_BELL, 4, 2},
                      Layout{"sys_caller_alarm", bc::SYS_CALLER_ALARM, 6, 2},
                      Layout{"sys_sysop_next", bc::SYS_SYSOP_NEXT, 8, 1},
                      Layout{"sys_error_corrected", bc::SYS_ERROR_CORRECTED, 9, 2},
                      Layout{"sys_graphics", bc::SYS_GRAPHICS, 11, 1},
                      Layout{"sys_port_speed", bc::SYS_PORT_SPEED, 13, 5},
                      Layout{"sys_connect_speed", bc::SYS_CONNECT_SPEED, 18, 5},
                      Layout{"sys_user_number", bc::SYS_USER_NUMBER, 23, 2},
                      Layout{"sys_first_name", bc::SYS_FIRST_NAME, 25, 15},
                      Layout{"sys_logon_minute", bc::SYS_LOGON_MINUTE, 52, 2},
                      Layout{"sys_prior_minutes", bc::SYS_PRIOR_MINUTES, 54, 2},
                      Layout{"sys_logon_time", bc::SYS_LOGON_TIME, 56, 5},
                      Layout{"sys_time_allowed", bc::SYS_TIME_ALLOWED, 61, 2},
                      Layout{"sys_kbyte_limit", bc::SYS_KBYTE_LIMIT, 63, 2},
                      Layout{"sys_conference", bc::SYS_CONFERENCE, 65, 1},
                      Layout{"sys_conf_add_minutes", bc::SYS_CONF_ADD_MINUTES, 76, 2},
                      Layout{"sys_credit_minutes", bc::SYS_CREDIT_MINUTES, 78, 2},
                      Layout{"sys_language", bc::SYS_LANGUAGE, 80, 4},
                      Layout{"sys_full_name", bc::SYS_FULL_NAME, 84, 25},
                      Layout{"sys_minutes_left", bc::SYS_MINUTES_LEFT, 109, 2},
                      Layout{"sys_conference_word", bc::SYS_CONFERENCE_WORD, 142, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Here too the conference has both a byte, at 192, and a word, at 398.
INSTANTIATE_TEST_SUITE_P(
    UserRecord, RecordFields,
    ::testing::Values(Layout{"usr_city", bc::USR_CITY, 25, 24}, Layout{"usr_password", bc::USR_PASSWORD, 49, 12},
                      Layout{"usr_data_phone", bc::USR_DATA_PHONE, 61, 13},
                      Layout{"usr_home_phone", bc::USR_HOME_PHONE, 74, 13},
                      Layout{"usr_last_date_on", bc::USR_LAST_DATE_ON, 87, 6},
                      Layout{"usr_last_time_on", bc::USR_LAST_TIME_ON, 93, 5},
                      Layout{"usr_expert", bc::USR_EXPERT, 98, 1}, Layout{"usr_scan_date", bc::USR_SCAN_DATE, 101, 6},
                      Layout{"usr_security", bc::USR_SECURITY, 107, 1},
                      Layout{"usr_times_on", bc::USR_TIMES_ON, 108, 2},
                      Layout{"usr_page_length", bc::USR_PAGE_LENGTH, 110, 1},
                      Layout{"usr_uploads", bc::USR_UPLOADS, 111, 2},
                      Layout{"usr_downloads", bc::USR_DOWNLOADS, 113, 2},
                      Layout{"usr_today_bytes", bc::USR_TODAY_BYTES, 115, 8},
                      Layout{"usr_comment_1", bc::USR_COMMENT_1, 123, 30},
                      Layout{"usr_comment_2", bc::USR_COMMENT_2, 153, 30},
                      Layout{"usr_minutes_today", bc::USR_MINUTES_TODAY, 183, 2},
                      Layout{"usr_expiry_date", bc::USR_EXPIRY_DATE, 185, 6},
                      Layout{"usr_expired_security", bc::USR_EXPIRED_SECURITY, 191, 1},
                      Layout{"usr_last_conference", bc::USR_LAST_CONFERENCE, 192, 1},
                      Layout{"usr_download_bytes", bc::USR_DOWNLOAD_BYTES, 208, 8},
                      Layout{"usr_upload_bytes", bc::USR_UPLOAD_BYTES, 216, 8},
                      Layout{"usr_conference_shown", bc::USR_CONFERENCE_SHOWN, 393, 1},
                      Layout{"usr_file_number", bc::USR_FILE_NUMBER, 394, 1},
                      Layout{"usr_extra_kbytes", bc::USR_EXTRA_KBYTES, 396, 2},
                      Layout{"usr_last_conference_word", bc::USR_LAST_CONFERENCE_WORD, 398, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Files built byte by byte at the format's offsets, read by the real
// start-up and seen through what the door shows and writes back.
class Layouts : public pcbt::Node {
protected:
    static void at(std::string& image, std::size_t offset, const std::string& bytes) {
        // Takes out as many bytes as it puts in, so later offsets hold. A text shorter than its
        // field would leave filler behind it, hence the blanks that pad the values below.
        image.replace(offset, bytes.size(), bytes);
    }
    static void word_at(std::string& image, std::size_t offset, std::uint16_t v) {
        // Low byte first: 300 is 0x012C and goes in as 2C 01.
        at(image, offset, std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
    }
    // Bytes in Microsoft Binary Format (double): mantissa bytes 0-6, the
    // sign in the top bit of byte 6, the exponent (bias 129) in byte 7.
    static std::string mbf(std::uint8_t top_mantissa, std::uint8_t exponent) {
        // The leading 1 is not stored, so for a top byte below 0x80 the value is (1 + top / 128) *
        // 2^(exponent - 129). mbf(0x20, 142) is 1.25 * 8192 = 10240.
        return std::string(6, '\0') + static_cast<char>(top_mantissa) + static_cast<char>(exponent);
    }

    void SetUp() override {
        Node::SetUp();
        env("NOCD", "1");
        // Every byte not set below is a letter that no field holds, so a
        // field read from the wrong place shows it.
        sys_ = std::string(144, 'q');
        at(sys_, 0, "-1");
        at(sys_, 2, " 0");
        at(sys_, 4, "-1");
        at(sys_, 6, " 0");
        at(sys_, 8, "N");
        at(sys_, 9, "-1");
        at(sys_, 11, "Y");
        // The field has room for five characters, so 115200 lacks its last zero here; $B$ must
        // still show it in full.
        at(sys_, 13, "11520");
        at(sys_, 18, "9600 ");
        word_at(sys_, 23, 2);
        at(sys_, 25, "ABCDEFGHIJKLMNO");  // all 15 characters
        // Minutes since midnight, 690, the same moment as the text at 56.
        word_at(sys_, 52, 11 * 60 + 30);
        word_at(sys_, 54, 7);
        at(sys_, 56, "11:30");
        word_at(sys_, 61, 100);
        word_at(sys_, 63, 500);
        // Conference 9 here and at 142, but 4 in the user record, so a test can tell which one the
        // door took.
        sys_[65] = '\x09';
        word_at(sys_, 76, 11);
        word_at(sys_, 78, 13);
        at(sys_, 80, ".SPA");
        at(sys_, 84, "JANE QUINCY PUBLIC-SMITH ");
        // Starts at zero, so a 101 seen here later was put there by the door.
        word_at(sys_, 109, 0);
        word_at(sys_, 142, 9);
        write_file("PCBOARD.SYS", sys_);

        std::string users = read_file("USERS");
        rec_ = std::string(400, '\x01');
        at(rec_, 0, "JANE QUINCY PUBLIC-SMITH ");
        at(rec_, 25, "PORT TALBOT             ");
        at(rec_, 49, "SECRETWORD  ");
        at(rec_, 61, "555-0100     ");
        at(rec_, 74, "555-0199     ");
        at(rec_, 87, "261201");
        at(rec_, 93, "08:15");
        at(rec_, 98, "N");
        at(rec_, 101, "261130");
        rec_[107] = '\x1E';  // security 30
        word_at(rec_, 108, 1234);
        rec_[110] = '\x17';  // 23 lines a page
        word_at(rec_, 111, 17);
        word_at(rec_, 113, 19);
        at(rec_, 115, mbf(0x00, 139));  // 1024 bytes today
        at(rec_, 123, std::string(30, 'c'));
        at(rec_, 153, std::string(30, 'd'));
        word_at(rec_, 183, 40);
        at(rec_, 185, "271231");
        rec_[191] = '\x05';
        rec_[192] = '\x04';
        at(rec_, 208, mbf(0x20, 142));  // 10240 bytes downloaded
        at(rec_, 216, mbf(0x40, 140));  // 3072 bytes uploaded
        rec_[393] = '\x06';
        rec_[394] = '\x08';
        word_at(rec_, 396, 100);
        // The byte at 192 says 4 and this word says 300; the two differ so that a value shows
        // which of them it came from.
        word_at(rec_, 398, 300);
        // Record 2 begins at (2 - 1) * 400 = 400 and matches the user number 2 at offset 23 of
        // PCBOARD.SYS. The other records stay as the node has them.
        users.replace(400, 400, rec_);
        write_file("USERS", users);
    }

    // The result is -1 when both calls return. The tests that end in close_door run their own
    // sequence and expect 0.
    int open() {
        return run([] {
            bc::program_startup();
            bc::open_door();
        });
    }
    // expand_macros changes its Str255 in place, so the text is copied in and the result copied
    // out.
    std::string expand(const std::string& in) {
        bc::Str255 t(in);
        bc::expand_macros(t);
        return t.str();
    }

    std::string sys_, rec_;
};

TEST_F(Layouts, PcboardSysFieldsReachTheCaller) {
    ASSERT_EQ(open(), -1);
    EXPECT_EQ(pcbfiles_state().first_name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(pcbfiles_state().user_name, "JANE QUINCY PUBLIC-SMITH");
    EXPECT_EQ(pcbfiles_state().language, ".SPA");
    EXPECT_EQ(pcbfiles_state().connect_speed_text, "9600");
    EXPECT_TRUE(pcbfiles_state().ansi_on);
    EXPECT_FALSE(pcbfiles_state().local_mode);
    EXPECT_EQ(expand("$FIRST$|$NAME$|$C$|$B$|@TIMELIMIT@|@BYTELIMIT@"),
              "ABCDEFGHIJKLMNO|JANE QUINCY PUBLIC-SMITH|9600|115200|100|500k");
    // Logged on at 11:30, now 12:00: 100 allowed - 30 used + 11 + 13 + 7.
    EXPECT_EQ(bc::minutes_used(), 30);
    EXPECT_EQ(bc::minutes_left(), 101);
    // After minutes_left the image in memory holds the result too, low byte at 109 and high byte
    // at 110.
    EXPECT_EQ(bc::sys_image()[109], 101);
    EXPECT_EQ(bc::sys_image()[110], 0);
}

TEST_F(Layouts, UserRecordFieldsReachTheCaller) {
    ASSERT_EQ(open(), -1);
    EXPECT_EQ(pcbfiles_state().security_level, 30);
    EXPECT_EQ(pcbfiles_state().current_conference, 4);
    // Stored dates run year, month, day and are shown month first: 261201 gives 12-01-26.
    EXPECT_EQ(expand("@CITY@|@DATAPHONE@|@HOMEPHONE@|@LASTDATEON@|@LASTTIMEON@|@NUMTIMESON@"),
              "PORT TALBOT|555-0100|555-0199|12-01-26|08:15|1,234");
    // $CONF$ shows the byte at 393 and $CONFNUM$ the conference from 192; the file number at 394
    // names the scratch file.
    EXPECT_EQ(expand("@UPFILES@|@DLFILES@|@EXPDATE@|$CONF$|$CONFNUM$|@SECURITY@|$SCRATCH$"),
              "17|19|12-31-27|6|4|30|8.ZIP");
    // (500 + 100) K allowed, 1 K used today.
    EXPECT_EQ(expand("@DAYBYTES@|@DLBYTES@|@UPBYTES@|@BYTESLEFT@"), "1k|10k|3k|599k");
    // @MORE@ empties the whole text, the x included, and line_count then stands at 24, one more
    // than the 23 lines a page.
    EXPECT_EQ(expand("x@MORE@"), "");
    EXPECT_EQ(bc::display_state().line_count, 24);
}

TEST_F(Layouts, TheWideConferenceAndTheExpiredLevel) {
    // 255 in the byte is no conference number: it says that the real one is in the word at 398,
    // which holds 300.
    rec_[192] = '\xFF';
    // With the date past, the level comes from byte 191, which is 5, and not from the 30 at 107.
    at(rec_, 185, "261221");  // yesterday
    std::string users = read_file("USERS");
    users.replace(400, 400, rec_);
    write_file("USERS", users);
    set_dat_line(81, "-1");  // expiry enforced
    ASSERT_EQ(open(), -1);
    EXPECT_EQ(pcbfiles_state().current_conference, 300);
    EXPECT_EQ(pcbfiles_state().security_level, 5);
}

TEST_F(Layouts, ANormalReturnWritesTheConferenceAt65And142) {
    EXPECT_EQ(run([] {
                  bc::program_startup();
                  bc::open_door();
                  // Brings the minutes in the image up to date before close_door, as the file is
                  // expected to hold that 101.
                  bc::minutes_left();
                  bc::close_door();
              }),
              0);
    // Starting from the fixture's own bytes makes the test fail on any change beyond the three
    // below.
    std::string expect = sys_;
    expect[65] = '\x04';       // the user record's byte 192
    word_at(expect, 142, 300);  // and its word at 398
    word_at(expect, 109, 101);  // the minutes left
    EXPECT_EQ(bytes("PCBOARD.SYS"), expect);
}

TEST_F(Layouts, AForcedLogoffWritesTheCallAt87And93And183) {
    EXPECT_EQ(run([] {
                  bc::program_startup();
                  bc::open_door();
                  // Set after open_door, so the caller is loaded as usual and only the closing
                  // differs.
                  bc::input_state().forced_logoff = true;
                  bc::close_door();
              }),
              0);
    std::string after = user(2);
    std::string expect = rec_;
    at(expect, 87, "261222");
    // The time written is the start of the call, not the 12:00 at which it ends.
    at(expect, 93, "11:30");
    // Another day: only this call counts, 31 minutes less 13 credited.
    word_at(expect, 183, 31 - 13);
    EXPECT_EQ(after, expect);

    // Bytes 0 to 8 stay, 9 to 127 become blanks, the caller's name and speeds among them, and the
    // 16 from 128 on stay. The conference word at 142 therefore keeps its 9, where a normal return
    // writes 300.
    std::string sys_after = bytes("PCBOARD.SYS");
    EXPECT_EQ(sys_after.substr(0, 9), sys_.substr(0, 9));
    EXPECT_EQ(sys_after.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(sys_after.substr(128), sys_.substr(128));
}

}  // namespace
