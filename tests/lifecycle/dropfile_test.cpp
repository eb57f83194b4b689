// Drop files of today's hosts: the readers, and the PCBoard node the door
// makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/node_file.h"
#include "console/node_status.h"
#include "dispfile/display_file.h"
#include "input/input_state.h"
#include "lifecycle/close.h"
#include "lifecycle/door_state.h"
#include "lifecycle/dropnode.h"
#include "lifecycle/dropfile.h"
#include "lifecycle/startup.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_node.h"
#include "pcbfiles/pcb_state.h"
#include "platform/host/line.h"
#include "platform/host/seam.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/util.h"

namespace {

namespace fs = std::filesystem;
using bc::DropCaller;
using bc::DropFormat;

const std::vector<std::string> DOOR32 = {"2", "5", "115200", "Mystic BBS 1.12", "7", "Ann Lee", "annie", "30", "45", "1",
                                         "3"};

std::vector<std::string> doorsys() {
    std::vector<std::string> l(52, "");
    l[0] = "COM1:";
    l[1] = "38400";
    l[3] = "2";
    l[9] = "Bob Stone";
    l[10] = "Harbour Town, ME";
    l[11] = "207-555-0102";
    l[12] = "207-555-0103";
    l[13] = "SECRET";
    l[14] = "40";
    l[15] = "12";
    l[16] = "12/20/26";
    l[18] = "33";
    l[19] = "NG";
    l[20] = "20";
    l[21] = "Y";
    l[24] = "01/31/27";
    l[25] = "9";
    l[27] = "4";
    l[28] = "6";
    l[34] = "Mary Reed";
    l[35] = "bobby";
    return l;
}

TEST(DropFile, Door32AllFields) {
    DropCaller c;
    std::string error;
    ASSERT_TRUE(bc::parse_drop_lines(DropFormat::door32, DOOR32, c, error)) << error;
    EXPECT_EQ(c.comm_type, 2);
    EXPECT_EQ(c.handle, 5);
    EXPECT_EQ(c.baud, 115200);
    EXPECT_EQ(c.bbs_name, "Mystic BBS 1.12");
    EXPECT_EQ(c.user_number, 7);
    EXPECT_EQ(c.real_name, "Ann Lee");
    EXPECT_EQ(c.alias, "annie");
    EXPECT_EQ(c.security, 30);
    EXPECT_EQ(c.minutes_left, 45);
    EXPECT_TRUE(c.ansi);
    EXPECT_EQ(c.node, 3);
}

TEST(DropFile, DoorSysAllFields) {
    DropCaller c;
    std::string error;
    ASSERT_TRUE(bc::parse_drop_lines(DropFormat::doorsys, doorsys(), c, error)) << error;
    EXPECT_EQ(c.com_port, 1);
    EXPECT_EQ(c.baud, 38400);
    EXPECT_EQ(c.node, 2);
    EXPECT_EQ(c.real_name, "Bob Stone");
    EXPECT_EQ(c.city, "Harbour Town, ME");
    EXPECT_EQ(c.home_phone, "207-555-0102");
    EXPECT_EQ(c.data_phone, "207-555-0103");
    EXPECT_EQ(c.password, "SECRET");
    EXPECT_EQ(c.security, 40);
    EXPECT_EQ(c.times_on, 12);
    EXPECT_EQ(c.last_date_on, "261220");
    EXPECT_EQ(c.minutes_left, 33);
    EXPECT_FALSE(c.ansi);
    EXPECT_EQ(c.page_length, 20);
    EXPECT_TRUE(c.expert);
    EXPECT_EQ(c.expiry_date, "270131");
    EXPECT_EQ(c.user_number, 9);
    EXPECT_EQ(c.uploads, 4);
    EXPECT_EQ(c.downloads, 6);
    EXPECT_EQ(c.sysop_name, "Mary Reed");
}

TEST(DropFile, ShortFilesTakeTheDefaults) {
    DropCaller c;
    std::string error;
    std::vector<std::string> all = doorsys();
    std::vector<std::string> twenty(all.begin(), all.begin() + 20);
    ASSERT_TRUE(bc::parse_drop_lines(DropFormat::doorsys, twenty, c, error)) << error;
    EXPECT_EQ(c.page_length, 23);
    EXPECT_EQ(c.user_number, 0);
    EXPECT_EQ(c.sysop_name, "Sysop");
    std::vector<std::string> six(DOOR32.begin(), DOOR32.begin() + 6);
    ASSERT_TRUE(bc::parse_drop_lines(DropFormat::door32, six, c, error)) << error;
    EXPECT_EQ(c.security, 10);
    EXPECT_EQ(c.minutes_left, 60);
    EXPECT_EQ(c.node, 1);
}

// Each broken field is named by its line; nothing else is taken.
TEST(DropFile, MalformedFieldsNameTheirLine) {
    struct Case {
        DropFormat format;
        int line;  // from 1
        std::string value;
        std::string message;
    };
    const Case cases[] = {
        {DropFormat::door32, 1, "7", "line 1: '7' is out of range for the comm type (0 to 2)"},
        {DropFormat::door32, 8, "999", "line 8: '999' is out of range for the security level (0 to 255)"},
        {DropFormat::door32, 9, "99999", "line 9: '99999' is out of range for the minutes left (0 to 32767)"},
        {DropFormat::door32, 9, "lots", "line 9: 'lots' is not a number (the minutes left)"},
        {DropFormat::door32, 11, "0", "line 11: '0' is out of range for the node number (1 to 255)"},
        {DropFormat::door32, 6, "", "line 6: the caller's name is missing"},
        {DropFormat::doorsys, 1, "LPT1:", "line 1: 'LPT1:' is not a COM port (COM0: to COM8:)"},
        {DropFormat::doorsys, 17, "2026-12-20", "line 17: '2026-12-20' is not a date MM/DD/YY (the last date on)"},
        {DropFormat::doorsys, 20, "RIP", "line 20: 'RIP' is not a graphics mode (GR, NG or 7E)"},
        {DropFormat::doorsys, 15, "-3", "line 15: '-3' is out of range for the security level (0 to 255)"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> lines = k.format == DropFormat::door32 ? DOOR32 : doorsys();
        lines[static_cast<std::size_t>(k.line - 1)] = k.value;
        DropCaller c;
        std::string error;
        EXPECT_FALSE(bc::parse_drop_lines(k.format, lines, c, error)) << k.message;
        EXPECT_EQ(error, k.message);
    }
}

TEST(DropFile, FormatFromTheName) {
    DropFormat f;
    EXPECT_TRUE(bc::drop_format_of_name("/srv/bbs/temp/door32.sys", f));
    EXPECT_EQ(f, DropFormat::door32);
    EXPECT_TRUE(bc::drop_format_of_name("C:\\NODE1\\DOOR.SYS", f));
    EXPECT_EQ(f, DropFormat::doorsys);
    EXPECT_FALSE(bc::drop_format_of_name("C:\\NODE1\\DORINFO1.DEF", f));
}

// A start from a drop file on drive C:, the example node's folder.
class DropStart : public pcbt::Node {
protected:
    void write_drop(const std::string& name, const std::vector<std::string>& lines, const char* end = "\r\n") {
        std::string text;
        for (const std::string& l : lines) text += l + end;
        write_file(name, text);
    }
    int start(const std::string& drop) {
        args({"--dropfile", "C:\\" + drop, "C:\\BELLCOTE.CFG"});
        line->up = true;
        return run([this] {
            start_door();
            bc::open_door();
        });
    }
    std::string node_file(const std::string& name) const { return read_file("BCDATA/NODE3/" + name); }
    // The caller log's records (CR LF cut off).
    std::vector<std::string> log_records(int node) const {
        std::string log = read_file("BCDATA/CALLER" + std::to_string(node));
        std::vector<std::string> out;
        for (std::size_t i = 0; i + 64 <= log.size(); i += 64) out.push_back(log.substr(i, 62));
        return out;
    }
    // Node n's record of the board's node status file, and its in-use bit.
    bc::NodeStatusRecord node_record(int n, bool& in_use) const {
        std::string s = read_file("BCDATA/NODESTAT");
        bc::NodeStatusHeader h;
        bc::decode_node_header(reinterpret_cast<const std::uint8_t*>(s.data()), h);
        bc::NodeStatusRecord r;
        bc::decode_node_record(reinterpret_cast<const std::uint8_t*>(s.data()) + bc::node_record_offset(h.count, n), r);
        in_use = (static_cast<unsigned char>(s[bc::node_in_use_offset(h.count, n)]) & bc::node_in_use_mask(n)) != 0;
        return r;
    }
    static std::string pad62(const std::string& t) { return (t + std::string(62, ' ')).substr(0, 62); }
};

TEST_F(DropStart, Door32BecomesANodeOfTheDoorsOwn) {
    write_drop("DOOR32.SYS", DOOR32);
    set_time(14, 30);
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    EXPECT_EQ(bc::pcbfiles_state().user_name, "ANN LEE");
    std::string sys = node_file("PCBOARD.SYS");
    ASSERT_EQ(sys.size(), 144u);
    // The PCBOARD.SYS layout: name at 84 (25), first name at 25 (15),
    // minutes left at 109, the user's record number at 23, graphics at 11.
    EXPECT_EQ(sys.substr(84, 25), "ANN LEE                  ");
    EXPECT_EQ(sys.substr(25, 15), "ANN            ");
    EXPECT_EQ(word(sys, bc::Field{109, 2}), 45);
    EXPECT_EQ(word(sys, bc::Field{23, 2}), 7);
    EXPECT_EQ(sys[11], 'Y');
    EXPECT_EQ(sys.substr(56, 5), "14:30");
    // Record 7 of the board's users file, records 1 to 6 blank.
    std::string users = read_file("BCDATA/USERS");
    ASSERT_EQ(users.size(), 7u * 400);
    std::string rec = users.substr(6 * 400, 400);
    EXPECT_EQ(rec.substr(0, 25), "ANN LEE                  ");
    EXPECT_EQ(static_cast<unsigned char>(rec[107]), 30);
    EXPECT_EQ(word(rec, bc::Field{108, 2}), 1);
    EXPECT_EQ(users.substr(0, 25), std::string(25, ' '));
    // PCBOARD.DAT names the node's files and the board.
    std::string dat = node_file("PCBOARD.DAT");
    EXPECT_NE(dat.find("\r\nMystic BBS 1.12\r\n"), std::string::npos);
    EXPECT_NE(dat.find("\r\nC:\\BCDATA\\USERS\r\n"), std::string::npos);
    EXPECT_NE(dat.find("\r\nC:\\BCDATA\\CALLER\r\n"), std::string::npos);
    EXPECT_EQ(std::string(bc::heap_text(bc::pcbfiles_state().cfg.node_text).view()), "3");
    // The host's file is only read.
    EXPECT_EQ(read_file("DOOR32.SYS").substr(0, 5), "2\r\n5\r");
}

// The host's speed fills the five-character fields as they can hold it;
// the sysop's status row shows it whole.
TEST_F(DropStart, SpeedsOfTodayAreShownWhole) {
    struct Case {
        const char* baud;
        const char* field;
        const char* shown;
    };
    for (const Case& k : {Case{"115200", "11520", "115200"}, Case{"230400", "23040", "230400"},
                          Case{"38400", "38400", "38400"}}) {
        std::vector<std::string> lines = DOOR32;
        lines[2] = k.baud;
        write_drop("DOOR32.SYS", lines);
        bc::door_state_reset();
        ASSERT_EQ(start("DOOR32.SYS"), -1);
        std::string sys = node_file("PCBOARD.SYS");
        EXPECT_EQ(text(sys, bc::SYS_CONNECT_SPEED), k.field);
        EXPECT_EQ(text(sys, bc::SYS_PORT_SPEED), k.field);
        EXPECT_EQ(bc::pcbfiles_state().connect_speed_text, k.shown);
        EXPECT_NE(row(24).find(std::string("(") + k.shown + "E) ANN LEE"), std::string::npos) << row(24);
    }
}

// The node's PCBOARD.DAT holds each file and setting at the line the
// door reads it from.
TEST_F(DropStart, ThePcboardDatOfTheNodeHasEachValueAtItsLine) {
    write_drop("DOOR32.SYS", DOOR32);
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    std::vector<std::string> lines;
    const std::string dat = node_file("PCBOARD.DAT");
    for (std::size_t at = 0, end; (end = dat.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(dat.substr(at, end - at));
    ASSERT_EQ(lines.size(), 183u);
    struct Case { int line; const char* value; } cases[] = {
        {29, "C:\\BCDATA\\USERS"}, {30, "C:\\BCDATA\\CALLER"}, {41, "C:\\BCDATA\\NODESTAT"},
        {90, "-1"}, {91, "3"}, {94, "Mystic BBS 1.12"},
    };
    for (auto c : cases) EXPECT_EQ(lines[static_cast<std::size_t>(c.line - 1)], c.value) << "line " << c.line;
    // And the door reads them so.
    EXPECT_EQ(std::string(bc::heap_text(bc::pcbfiles_state().cfg.node_status_file).view()), "C:\\BCDATA\\NODESTAT");
    EXPECT_EQ(std::string(bc::heap_text(bc::pcbfiles_state().cfg.users_file).view()), "C:\\BCDATA\\USERS");
}

// A caller at the host's own keyboard is local: DOOR32.SYS says so by its
// comm type (it names no COM port), DOOR.SYS by COM0.
TEST_F(DropStart, ALocalCallerIsKnownByTheCommTypeOrCom0) {
    struct Case { const char* name; std::string drop; std::vector<std::string> lines; const char* node; bool local; };
    std::vector<std::string> door32_local = DOOR32, doorsys_local = doorsys();
    door32_local[0] = "0";
    doorsys_local[0] = "COM0:";
    const Case cases[] = {
        {"DOOR32.SYS comm type 0", "DOOR32.SYS", door32_local, "NODE3", true},
        {"DOOR32.SYS comm type 2", "DOOR32.SYS", DOOR32, "NODE3", false},
        {"DOOR.SYS COM0:", "DOOR.SYS", doorsys_local, "NODE2", true},
        {"DOOR.SYS COM1:", "DOOR.SYS", doorsys(), "NODE2", false},
    };
    for (const Case& c : cases) {
        write_drop(c.drop, c.lines);
        ASSERT_EQ(start(c.drop), -1) << c.name;
        EXPECT_EQ(bc::pcbfiles_state().local_mode, c.local) << c.name;
        std::string speed = read_file(std::string("BCDATA/") + c.node + "/PCBOARD.SYS").substr(bc::SYS_CONNECT_SPEED.offset, 5);
        EXPECT_EQ(speed == "Local", c.local) << c.name << ": " << speed;
    }
}

TEST_F(DropStart, TheSameCallerKeepsTheirRecord) {
    write_drop("DOOR32.SYS", DOOR32, "\n");  // LF line ends
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    std::string users = read_file("BCDATA/USERS");
    std::string rec = users.substr(6 * 400, 400);
    rec.replace(123, 9, "A REGULAR");
    users.replace(6 * 400, 400, rec);
    write_file("BCDATA/USERS", users);
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    std::string again = read_file("BCDATA/USERS").substr(6 * 400, 400);
    EXPECT_EQ(word(again, bc::Field{108, 2}), 2) << "times on counted";
    EXPECT_EQ(again.substr(123, 9), "A REGULAR") << "the record kept";
}

// A name longer than the record's 25 characters whose cut ends in a blank
// is still the same caller's on the next call, with the host's number or
// without one: found again, not added or put aside.
TEST_F(DropStart, ANameCutAtABlankIsFoundAgain) {
    for (const char* number : {"0", "7"}) {
        fs::remove_all(dir() / "BCDATA");
        std::vector<std::string> lines = DOOR32;
        lines[4] = number;
        lines[5] = "Annabelle Katherine Dunn Smith";  // cut: "ANNABELLE KATHERINE DUNN "
        write_drop("DOOR32.SYS", lines);
        ASSERT_EQ(start("DOOR32.SYS"), -1) << number;
        const std::size_t users = read_file("BCDATA/USERS").size();
        bc::door_state_reset();
        ASSERT_EQ(start("DOOR32.SYS"), -1) << number;
        const std::string after = read_file("BCDATA/USERS");
        EXPECT_EQ(after.size(), users) << number;
        EXPECT_EQ(word(after.substr(after.size() - 400), bc::USR_TIMES_ON), 2) << number;
        EXPECT_FALSE(fs::exists(dir() / "BCDATA" / "USERS.OLD")) << number;
    }
}

TEST_F(DropStart, DoorSysCarriesItsFields) {
    write_drop("DOOR.SYS", doorsys());
    ASSERT_EQ(start("DOOR.SYS"), -1);
    std::string rec = read_file("BCDATA/USERS").substr(8 * 400, 400);
    EXPECT_EQ(rec.substr(25, 24), "HARBOUR TOWN, ME        ");
    EXPECT_EQ(rec.substr(74, 13), "207-555-0102 ");
    EXPECT_EQ(word(rec, bc::Field{108, 2}), 12) << "the host counts the calls";
    EXPECT_EQ(rec.substr(185, 6), "270131");
    EXPECT_EQ(rec[98], 'Y');
    EXPECT_EQ(read_file("BCDATA/NODE2/PCBOARD.SYS")[11], 'N');
}

// The host's user number points at a record of another name: the number
// stays the key, the old record goes to USERS.OLD, and nothing of it
// carries over to the new caller.
TEST_F(DropStart, AnotherCallersRecordIsKeptAsideNotLost) {
    std::string mary(400, '\0');
    put(mary, bc::Field{0, 25}, "MARY REED");
    put(mary, bc::USR_CITY, "SPRINGFIELD");
    put(mary, bc::USR_COMMENT_1, "A REGULAR");
    put(mary, bc::USR_PASSWORD, "MARYS");
    mary[bc::USR_SECURITY.offset] = 90;
    mary[bc::USR_EXPERT.offset] = 'Y';
    mary[bc::USR_PAGE_LENGTH.offset] = 50;
    put_word(mary, bc::USR_TIMES_ON, 40);
    fs::create_directories(dir() / "BCDATA");
    write_file("BCDATA/USERS", mary + std::string(400, ' '));
    std::vector<std::string> ann = DOOR32;
    ann[4] = "1";
    write_drop("DOOR32.SYS", ann);
    ASSERT_EQ(start("DOOR32.SYS"), -1);

    std::string users = read_file("BCDATA/USERS");
    ASSERT_EQ(users.size(), 800u);
    std::string rec = users.substr(0, 400);
    EXPECT_EQ(text(rec, bc::Field{0, 25}), "ANN LEE                  ");
    EXPECT_EQ(text(rec, bc::USR_CITY), std::string(24, ' '));
    EXPECT_EQ(text(rec, bc::USR_COMMENT_1), std::string(30, ' '));
    EXPECT_EQ(text(rec, bc::USR_PASSWORD), std::string(12, ' '));
    EXPECT_EQ(static_cast<unsigned char>(rec[bc::USR_SECURITY.offset]), 30);
    EXPECT_EQ(rec[bc::USR_EXPERT.offset], 'N');
    EXPECT_EQ(static_cast<unsigned char>(rec[bc::USR_PAGE_LENGTH.offset]), 23);
    EXPECT_EQ(word(rec, bc::USR_TIMES_ON), 1);
    EXPECT_EQ(read_file("BCDATA/USERS.OLD"), mary);
    std::string log = read_file("$door.err");
    EXPECT_NE(log.find("MARY REED"), std::string::npos) << log;
    EXPECT_NE(log.find("ANN LEE"), std::string::npos) << log;
    EXPECT_NE(log.find("USERS.OLD"), std::string::npos) << log;

    // Mary's number again, with her name: the record is hers no more, and
    // Ann's goes aside in turn, after Mary's.
    std::vector<std::string> again = ann;
    again[5] = "Mary Reed";
    write_drop("DOOR32.SYS", again);
    bc::door_state_reset();
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    std::string old = read_file("BCDATA/USERS.OLD");
    ASSERT_EQ(old.size(), 800u);
    EXPECT_EQ(old.substr(400, 7), "ANN LEE");
}

// Every field a drop file carries is written over the caller's record on
// every call; what it does not carry is kept.
TEST_F(DropStart, TheRecordFollowsTheHostOnEveryCall) {
    const std::vector<std::string> door32 = {"2", "5", "38400", "Testhost", "9", "Bob Stone", "bobby", "30", "45", "1", "2"};
    auto call = [&](const std::string& drop, const std::vector<std::string>& lines) {
        write_drop(drop, lines);
        bc::door_state_reset();
        EXPECT_EQ(start(drop), -1);
        return read_file("BCDATA/USERS").substr(8 * 400, 400);
    };
    std::string rec = call("DOOR32.SYS", door32);
    EXPECT_EQ(text(rec, bc::USR_CITY), std::string(24, ' '));

    rec.replace(bc::USR_COMMENT_1.offset, 9, "A REGULAR");  // the sysop's own
    std::string users = read_file("BCDATA/USERS");
    users.replace(8 * 400, 400, rec);
    write_file("BCDATA/USERS", users);

    rec = call("DOOR.SYS", doorsys());
    EXPECT_EQ(text(rec, bc::USR_CITY), "HARBOUR TOWN, ME        ");
    EXPECT_EQ(text(rec, bc::USR_HOME_PHONE), "207-555-0102 ");
    EXPECT_EQ(text(rec, bc::USR_DATA_PHONE), "207-555-0103 ");
    EXPECT_EQ(text(rec, bc::USR_PASSWORD), "SECRET      ");
    EXPECT_EQ(static_cast<unsigned char>(rec[bc::USR_SECURITY.offset]), 40);
    EXPECT_EQ(static_cast<unsigned char>(rec[bc::USR_PAGE_LENGTH.offset]), 20);
    EXPECT_EQ(rec[bc::USR_EXPERT.offset], 'Y');
    EXPECT_EQ(text(rec, bc::USR_LAST_DATE_ON), "261220");
    EXPECT_EQ(text(rec, bc::USR_EXPIRY_DATE), "270131");
    EXPECT_EQ(word(rec, bc::USR_UPLOADS), 4);
    EXPECT_EQ(text(rec, bc::USR_COMMENT_1).substr(0, 9), "A REGULAR");

    // DOOR32.SYS carries the security level and no more.
    rec = call("DOOR32.SYS", door32);
    EXPECT_EQ(text(rec, bc::USR_CITY), "HARBOUR TOWN, ME        ");
    EXPECT_EQ(text(rec, bc::USR_PASSWORD), "SECRET      ");
    EXPECT_EQ(static_cast<unsigned char>(rec[bc::USR_SECURITY.offset]), 30);
    EXPECT_EQ(static_cast<unsigned char>(rec[bc::USR_PAGE_LENGTH.offset]), 20);
    EXPECT_EQ(rec[bc::USR_EXPERT.offset], 'Y');
    EXPECT_EQ(text(rec, bc::USR_EXPIRY_DATE), "270131");
    EXPECT_EQ(word(rec, bc::USR_TIMES_ON), 13) << "the host's 12, and this call";
    EXPECT_EQ(text(rec, bc::USR_COMMENT_1).substr(0, 9), "A REGULAR");

    // A short DOOR.SYS keeps what lies past its last line.
    std::vector<std::string> twenty = doorsys();
    twenty.resize(20);
    twenty[10] = "Portland, ME";
    rec = call("DOOR.SYS", twenty);
    EXPECT_EQ(text(rec, bc::USR_CITY), "PORTLAND, ME            ");
    EXPECT_EQ(static_cast<unsigned char>(rec[bc::USR_PAGE_LENGTH.offset]), 20);
    EXPECT_EQ(text(rec, bc::USR_EXPIRY_DATE), "270131");
    EXPECT_FALSE(fs::exists(dir() / "BCDATA/USERS.OLD")) << "always the same caller";
}

// The log-on line the BBS would have written comes first in the caller
// log; a place that does not fit goes on a record of its own.
TEST_F(DropStart, TheCallerLogBeginsWithTheLogOnLine) {
    struct Case {
        std::string name, city;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"Bob Stone", "Harbour Town, ME", {"12-22-26 (14:30) (2) BOB STONE (38400) HARBOUR TOWN, ME"}},
        {"Bartholomew Fetherstonhau", "North Harbour Town, Maine",
         {"12-22-26 (14:30) (2) BARTHOLOMEW FETHERSTONHAU (38400)", "      NORTH HARBOUR TOWN, MAIN"}},
        {"Bob Stone", "", {"12-22-26 (14:30) (2) BOB STONE (38400)"}},
    };
    for (const Case& k : cases) {
        fs::remove_all(dir() / "BCDATA");
        std::vector<std::string> lines = doorsys();
        lines[9] = k.name;
        lines[10] = k.city;
        write_drop("DOOR.SYS", lines);
        set_time(14, 30);
        bc::door_state_reset();
        ASSERT_EQ(start("DOOR.SYS"), -1);
        std::vector<std::string> records = log_records(2);
        ASSERT_EQ(records.size(), k.records.size()) << k.name;
        for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], pad62(k.records[i]));
    }
}

// While the door runs its node's record says so, with the caller's name
// and place; a normal return logs a line that says so and gives the record
// back, as a forced logoff and a fatal error do.
TEST_F(DropStart, TheNodeIsKeptAsTheBbsWould) {
    std::vector<std::string> lines = doorsys();
    lines[3] = "3";
    write_drop("DOOR.SYS", lines);
    struct Case {
        const char* how;
        std::function<void()> end;
        int code;
        const char* logged;  // the end of the caller log, before its row of asterisks
    };
    const Case cases[] = {
        {"return", [] { bc::close_door(); }, 0, "BOB STONE Back to the BBS"},
        {"forced logoff",
         [] {
             bc::input_state().forced_logoff = true;
             bc::close_door();
         },
         0, "BOB STONE Off Abnormally"},
        {"fatal", [] { bc::error_exit("Something broke"); }, 99, "      Error: Something broke"},
    };
    for (const Case& k : cases) {
        fs::remove_all(dir() / "BCDATA");
        bc::door_state_reset();
        ASSERT_EQ(start("DOOR.SYS"), -1) << k.how;
        bool in_use = false;
        bc::NodeStatusRecord r = node_record(3, in_use);
        EXPECT_TRUE(in_use) << k.how;
        EXPECT_EQ(r.letter, 'D') << k.how;
        EXPECT_EQ(r.name.str(), "BOB STONE") << k.how;
        EXPECT_EQ(r.city.str(), "HARBOUR TOWN, ME") << k.how;

        EXPECT_EQ(run(k.end), k.code) << k.how;
        r = node_record(3, in_use);
        EXPECT_FALSE(in_use) << k.how;
        EXPECT_EQ(r.letter, 0) << k.how;
        EXPECT_EQ(r.name.str(), "") << k.how;
        std::vector<std::string> records = log_records(3);
        ASSERT_GE(records.size(), 2u) << k.how;
        std::string last = records.back() == std::string(62, '*') ? records[records.size() - 2] : records.back();
        EXPECT_NE(last.find(k.logged), std::string::npos) << k.how << ": " << last;
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [](const std::string& t) { return t.find("Back to the BBS") != std::string::npos; }),
                  std::string(k.how) == "return" ? 1 : 0)
            << k.how;
    }
}

// A door killed on its node leaves the record in use; the next start on
// the node writes it for its own caller.
TEST_F(DropStart, ARecordLeftByAKilledDoorIsRewritten) {
    write_drop("DOOR32.SYS", DOOR32);
    ASSERT_EQ(start("DOOR32.SYS"), -1);  // and never closed
    std::vector<std::string> next = DOOR32;
    next[4] = "8";
    next[5] = "Carl Moss";
    write_drop("DOOR32.SYS", next);
    bc::door_state_reset();
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    bool in_use = false;
    bc::NodeStatusRecord r = node_record(3, in_use);
    EXPECT_TRUE(in_use);
    EXPECT_EQ(r.letter, 'D');
    EXPECT_EQ(r.name.str(), "CARL MOSS");
}

// The sysop's files of a drop-file node are its own folder's, then the
// data folder's; the host's working directory is not the board's.
TEST_F(DropStart, TheSysopsFilesAreTheNodesThenTheDataFolders) {
    write_drop("DOOR32.SYS", DOOR32);
    fs::create_directories(dir() / "BCDATA/NODE3");
    write_file("QUOCHAT", "the host's folder\r\n");
    write_file("BCDATA/QUOCHAT", "the data folder\r\n");
    write_file("BCDATA/NODE3/QUOCHAT", "node three\r\n");
    write_file("QUOXMORE", "0 G HOSTS\r\n");
    write_file("BCDATA/QUOXMORE", "0 G BYE\r\n");
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    capture_output();
    bc::display_file("QUOCHAT", 1);
    std::string out = captured();
    EXPECT_NE(out.find("node three"), std::string::npos) << out;
    EXPECT_EQ(out.find("folder"), std::string::npos) << out;
    fs::remove(dir() / "BCDATA/NODE3/QUOCHAT");
    capture_output();
    bc::display_file("QUOCHAT", 1);
    out = captured();
    EXPECT_NE(out.find("the data folder"), std::string::npos) << out;
    bc::input_state().answer_line = "G";
    bc::translate_answer("QUOXMORE");
    EXPECT_EQ(bc::input_state().answer_line.str(), "BYE");
}

// Each seek of a second call's start fails in turn: the users file is left
// as it was or written as a start without the fault writes it, never with
// a record read or written at another place.
TEST_F(DropStart, AFailedSeekWritesNoRecordElsewhere) {
    write_drop("DOOR32.SYS", DOOR32);
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    const std::string before = read_file("BCDATA/USERS");
    bc::door_state_reset();
    const std::uint64_t from = bc::seam_calls(bc::SysCall::Lseek);
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    const std::string clean = read_file("BCDATA/USERS");
    ASSERT_NE(clean, before);  // the call is counted
    const int seeks = static_cast<int>(bc::seam_calls(bc::SysCall::Lseek) - from);
    for (int k = 1; k <= seeks; ++k) {
        write_file("BCDATA/USERS", before);
        bc::door_state_reset();
        keys("\r");  // ends a fatal exit's delay
        bc::seam_fail(bc::SysCall::Lseek, 0, k - 1);
        bc::seam_fail(bc::SysCall::Lseek, EIO);
        int code = start("DOOR32.SYS");
        bc::seam_clear();
        std::string after = read_file("BCDATA/USERS");
        EXPECT_TRUE(after == before || after == clean) << "seek " << k << " of " << seeks << ", exit " << code;
    }
}

// Two doors starting together on one board: the one that takes its turn
// second counts the records the first one wrote, and fills no blank over
// the first one's new caller.
TEST_F(DropStart, DoorsStartingTogetherTakeTurnsAtTheUsersFile) {
    fs::create_directories(dir() / "BCDATA");
    write_file("BCDATA/USERS", "");
    std::int16_t other = bc::fio_open("C:\\BCDATA\\USERS", bc::DosAccess::read_write);
    ASSERT_NE(other, -1);
    ASSERT_TRUE(bc::fio_lock(other, bc::USERS_TURN_OFFSET, 1));
    at_ms(100, [this, other] {
        std::string mine(400, ' ');
        mine.replace(0, 8, "MARY ANN");
        write_file("BCDATA/USERS", std::string(3 * 400, ' ') + mine);
        bc::fio_unlock(other, bc::USERS_TURN_OFFSET, 1);
    });
    write_drop("DOOR32.SYS", DOOR32);  // Ann Lee, user 7
    ASSERT_EQ(start("DOOR32.SYS"), -1);
    bc::fio_close(other);
    std::string users = read_file("BCDATA/USERS");
    ASSERT_EQ(users.size(), 7u * 400);
    EXPECT_EQ(users.substr(3 * 400, 8), "MARY ANN");
    EXPECT_EQ(users.substr(6 * 400, 7), "ANN LEE");
}

TEST_F(DropStart, AMalformedDropFileEndsBeforeAnythingIsWritten) {
    std::vector<std::string> bad = DOOR32;
    bad[7] = "lots";
    write_drop("DOOR32.SYS", bad);
    EXPECT_EQ(start("DOOR32.SYS"), 99);
    EXPECT_FALSE(fs::exists(dir() / "BCDATA"));
    EXPECT_NE(read_file("$door.err").find("DOOR32.SYS line 8: 'lots' is not a number"), std::string::npos);
    EXPECT_NE(read_file("$door.err").find(" in BELLCOTE 3.44"), std::string::npos)
        << "named as the configuration names the door: " << read_file("$door.err");
}

// A caller whose line the door cannot have ends before the node is
// written: the call could not be held, so nothing of it is kept.
TEST_F(DropStart, WithoutTheCallersLineNothingIsWritten) {
    struct Case {
        std::string comm_type;
        int code;
    };
    for (const Case& k : {Case{"1", 99}, Case{"2", 99}, Case{"0", -1}}) {
        fs::remove_all(dir() / "BCDATA");
        fs::remove(dir() / "$door.err");
        bc::door_state_reset();
        std::vector<std::string> lines = DOOR32;
        lines[0] = k.comm_type;
        write_drop("DOOR32.SYS", lines);
        bc::line_attach(1, nullptr);
        line = nullptr;
        args({"--dropfile", "C:\\DOOR32.SYS", "C:\\BELLCOTE.CFG"});
        int code = run([this] {
            start_door();
            bc::open_door();
        });
        EXPECT_EQ(code, k.code) << k.comm_type;
        if (k.code == 99) {
            EXPECT_FALSE(fs::exists(dir() / "BCDATA")) << k.comm_type;
            EXPECT_NE(fatal_text().find("COM1"), std::string::npos) << k.comm_type;
        } else {
            EXPECT_TRUE(fs::exists(dir() / "BCDATA/NODE3/PCBOARD.SYS")) << "a local caller needs no line";
        }
    }
}

}  // namespace
