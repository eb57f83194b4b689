// PCBOARD.DAT on a copy of the example node.
#include <gtest/gtest.h>

#include <string>

#include "display/display_state.h"
#include "pcbfiles/pcb_node.h"
#include "pcbfiles/pcb_state.h"
#include "pcbfiles/pcboard_dat.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"
#include "serial/serial_state.h"

namespace {

using bc::pcbfiles_state;
using bc::display_state;
using bc::serial_state;
using bc::heap_text;

class Dat : public pcbt::Node {
protected:
    int load() {
        return run([] {
            bc::install_fault_handlers();
            bc::load_pcboard_dat();
        });
    }
    const bc::SystemConfig& cfg() const { return pcbfiles_state().cfg; }
    void SetUp() override {
        Node::SetUp();
        start_door();
    }
};

TEST_F(Dat, TheExampleNode) {
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(heap_text(cfg().sysop_name), "Mary Reed");
    EXPECT_TRUE(cfg().local_graphics);
    EXPECT_EQ(heap_text(cfg().users_file), "C:\\USERS");
    // A node of a multi-node system: the node number joins the caller log.
    EXPECT_TRUE(cfg().multi_node);
    EXPECT_EQ(heap_text(cfg().node_text), "1");
    EXPECT_EQ(heap_text(cfg().caller_log_file), "C:\\CALLER1");
    EXPECT_EQ(heap_text(cfg().file_security_list), "C:\\GEN\\FSEC");
    EXPECT_EQ(heap_text(cfg().node_status_file), "C:\\USERNET.XXX");
    EXPECT_EQ(heap_text(cfg().logoff_screen), "C:\\GEN\\LOGOFF");
    EXPECT_EQ(cfg().com_port_config, 1);
    EXPECT_EQ(heap_text(cfg().off_hook_command), "ATH1");
    EXPECT_EQ(cfg().keyboard_timeout, 10);
    EXPECT_EQ(cfg().node_poll_seconds, 10);
    EXPECT_EQ(heap_text(cfg().board_name), "Harbour BBS");
    EXPECT_EQ(cfg().archive_ext, ".ZIP");
    EXPECT_EQ(heap_text(cfg().sysop_macros[0]), "Hello, this is the sysop. What can I do for you?");
    EXPECT_EQ(heap_text(cfg().sysop_macros[9]), "");
    EXPECT_FALSE(cfg().event_active);
    EXPECT_EQ(cfg().event_time, "04:00");
    EXPECT_EQ(display_state().colour_table[0], "0;37");
    EXPECT_FALSE(on_screen("Warning"));
}

TEST_F(Dat, EachFlagAndNumberComesFromItsLine) {
    auto lines = dat_lines();
    for (int n : {57, 61, 71, 78, 81, 82, 112, 116}) lines[static_cast<std::size_t>(n - 1)] = "-1";
    lines[89 - 1] = "3";
    lines[93 - 1] = "25";
    lines[113 - 1] = "  23:45  # the nightly event";
    lines[114 - 1] = "-5";
    lines[119 - 1] = "1";
    lines[90 - 1] = "0";
    write_dat(lines);
    ASSERT_EQ(load(), -1);
    EXPECT_TRUE(cfg().ignore_cts);
    EXPECT_TRUE(cfg().off_hook_when_done);
    EXPECT_TRUE(cfg().allow_all_chars);
    EXPECT_TRUE(cfg().exit_after_caller);
    EXPECT_TRUE(cfg().enforce_expiry);
    EXPECT_TRUE(cfg().esc_as_char);
    EXPECT_TRUE(cfg().event_active);
    EXPECT_TRUE(cfg().event_slide);
    EXPECT_EQ(cfg().keyboard_timeout, 3);
    EXPECT_EQ(cfg().node_poll_seconds, 25);
    EXPECT_EQ(cfg().event_time, "23:45");
    EXPECT_EQ(cfg().event_margin, -5);
    EXPECT_EQ(cfg().printer_number, 1);
    EXPECT_FALSE(cfg().multi_node);
    EXPECT_EQ(heap_text(cfg().caller_log_file), "C:\\CALLER");
}

struct PortCase {
    const char* line;
    int port;
};

class DatPorts : public Dat, public ::testing::WithParamInterface<PortCase> {};

TEST_P(DatPorts, FourthCharacter) {
    set_dat_line(52, GetParam().line);
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(cfg().com_port_config, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Line52, DatPorts,
                         ::testing::Values(PortCase{"COM2", 2}, PortCase{"NONE", 0}, PortCase{"  COM1 # modem", 1},
                                           PortCase{"", 0}, PortCase{"COM", 0}));

TEST_F(Dat, ANodeStatusNameWithoutDatStaysAsItIs) {
    set_dat_line(41, "D:\\PCB\\USERNET.NOD");
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(heap_text(cfg().node_status_file), "D:\\PCB\\USERNET.NOD");
}

TEST_F(Dat, TheDefaultColour) {
    set_dat_line(110, "37");
    set_dat_line(111, "1");
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(display_state().colour_table[0], "0;1;37");
    // The local console took the colour: bright white on black.
    EXPECT_EQ(bc::text_attr(), 0x0F);
}

TEST_F(Dat, TheNodeNumberOfAnotherNode) {
    set_dat_line(91, "3");
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(heap_text(cfg().caller_log_file), "C:\\CALLER3");
}

TEST_F(Dat, OtherVersionsWarnOnTheConsoleOnly) {
    set_dat_line(1, "*** PCBoard Version 15.0 data file ***");
    capture_output();
    ASSERT_EQ(load(), -1);
    EXPECT_TRUE(on_screen("Warning: not tested with this version of PCBoard!"));
    EXPECT_EQ(captured().find("Warning"), std::string::npos);  // never to the caller
    EXPECT_EQ(heap_text(cfg().board_name), "Harbour BBS");     // the same line numbers
}

TEST_F(Dat, FourteenFiveReadsTheLinesAfter150) {
    // Line 172 is read as a number only from version 14.5 on.
    set_dat_line(172, "99999");
    EXPECT_EQ(load(), 99);
    EXPECT_NE(fatal_text().find("Runtime error: FATAL: Range check"), std::string::npos) << fatal_text();
}

TEST_F(Dat, FourteenZeroStopsAt150) {
    set_dat_line(1, "*** PCBoard Version 14.0 data file ***");
    set_dat_line(172, "99999");
    EXPECT_EQ(load(), -1);
    EXPECT_FALSE(on_screen("Warning"));
}

class DatNumberLines : public Dat, public ::testing::WithParamInterface<int> {};

TEST_P(DatNumberLines, OutOfRangeEndsTheDoor) {
    set_dat_line(GetParam(), "40000");
    EXPECT_EQ(load(), 99);
    EXPECT_NE(fatal_text().find("Range check"), std::string::npos) << fatal_text();
}

// Used (89, 114) and unused (6, 150) number lines alike.
INSTANTIATE_TEST_SUITE_P(Lines, DatNumberLines, ::testing::Values(6, 89, 114, 150));

TEST_F(Dat, AMissingFileEndsWith108) {
    std::filesystem::remove(path("PCBOARD.DAT"));
    EXPECT_EQ(load(), 99);
    EXPECT_EQ(fatal_text(), " Error: [108] Can't open: C:\\PCBOARD.DAT");
}

TEST_F(Dat, ATruncatedFileGivesEndOfFileValues) {
    auto lines = dat_lines();
    lines.resize(60);
    write_dat(lines);
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(heap_text(cfg().users_file), "C:\\USERS");
    EXPECT_EQ(heap_text(cfg().off_hook_command), "ATH1");
    EXPECT_FALSE(cfg().off_hook_when_done);
    EXPECT_FALSE(cfg().multi_node);
    EXPECT_EQ(cfg().keyboard_timeout, 0);
    EXPECT_EQ(heap_text(cfg().board_name), "\x1A");
    EXPECT_EQ(cfg().archive_ext, "\x1A");
}

TEST_F(Dat, TheRestOfALongLineCountsAsTheNextLine) {
    // Line 3 runs to 300 characters: its rest is read as line 4, and the
    // file's line 4 as line 5, so line 5's "-1" is not seen there.
    set_dat_line(3, std::string(300, 'X'));
    set_dat_line(4, "0");
    // The users file and the caller log, one line early to be in place.
    set_dat_line(28, "C:\\USERS");
    set_dat_line(29, "C:\\CALLER");
    ASSERT_EQ(load(), -1);
    EXPECT_FALSE(cfg().local_graphics);
}

TEST_F(Dat, ALongTextLineIsCut) {
    set_dat_line(94, std::string(255, 'B'));
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(heap_text(cfg().board_name), std::string(254, 'B'));
    EXPECT_EQ(cfg().archive_ext, ".ZIP");  // nothing shifted
}

TEST_F(Dat, TheHighestConferenceIsNotTakenFromTheFile) {
    pcbfiles_state().cfg.highest_conference = 7;
    set_dat_line(108, "12");
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(cfg().highest_conference, 0);
}

TEST_F(Dat, SevenBitLineFollowsTheGraphicsField) {
    bc::set_sys_text(bc::SYS_GRAPHICS, "7");
    ASSERT_EQ(load(), -1);
    EXPECT_TRUE(serial_state().seven_bit);
}

}  // namespace
