#include <gtest/gtest.h>

#include "console/console_state.h"
#include "console/status.h"
#include "display/ansi.h"
#include "display/display_state.h"
#include "display/output.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/host/seam.h"
#include "platform/host/terminal.h"
#include "runtime/errors.h"
#include "runtime/util.h"
#include "support/scripted.h"

namespace {

using bc::pcbfiles_state;
using bc::display_state;
using bc::console_state;

class Output : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
    }
    void use_caller_log(const std::string& name) { bc::savestr(pcbfiles_state().cfg.caller_log_file, name); }
};

TEST_F(Output, AnEmptyTextStillPollsTheLocalKeyboard) {
    keys("a");
    bc::display_raw("");
    EXPECT_EQ(display_state().type_ahead.view(), "a");
    EXPECT_EQ(row(1), "");
    EXPECT_TRUE(display_state().current_line.empty());
}

TEST_F(Output, TextReachesTheLocalScreenAndTheCurrentLine) {
    bc::display("Hello ");
    bc::display("there");
    EXPECT_EQ(row(1), "Hello there");
    EXPECT_EQ(display_state().current_line.view(), "Hello there");
    bc::newline();
    EXPECT_EQ(display_state().current_line.view(), "\n");
    EXPECT_EQ(display_state().line_count, 1);
}

TEST_F(Output, NothingReachesTheLocalScreenWithTheDisplayOff) {
    bc::set_sys_text(bc::SYS_DISPLAY, " 0");
    bc::display("hidden");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(display_state().current_line.view(), "hidden");
}

TEST_F(Output, AnAbortMarkShowsCaretKFirst) {
    capture_output();
    display_state().line_count = 8001;
    bc::display_raw("next");
    EXPECT_EQ(display_state().line_count, 2001);
    EXPECT_EQ(captured(), "^K\r\nnext");
}

TEST_F(Output, ABellSoundsLocallyOnlyWithTheCallerAlarm) {
    capture_output();
    int bells = bc::term_bell_count();
    bc::set_sys_text(bc::SYS_CALLER_ALARM, " 0");
    bc::beep();
    EXPECT_EQ(bc::term_bell_count(), bells);
    EXPECT_TRUE(display_state().current_line.empty());
    bc::set_sys_text(bc::SYS_CALLER_ALARM, "-1");
    bc::beep();
    EXPECT_EQ(bc::term_bell_count(), bells + 1);
    EXPECT_EQ(captured(), "\x07\x07");  // both went out
}

TEST_F(Output, LocalKeysDuringOutput) {
    key(227);
    bc::display_raw("x");
    EXPECT_TRUE(display_state().type_ahead.empty());

    key(0x5100);  // PgDn: the sysop's details page
    bc::display_raw("x");
    EXPECT_EQ(console_state().status_page, 3);

    capture_output();
    keys("\x0b");
    display_state().type_ahead = "zz";
    bc::display_raw("y");
    EXPECT_EQ(display_state().line_count, 9000);
    EXPECT_TRUE(display_state().type_ahead.empty());
    bc::display_raw("after");
    EXPECT_EQ(captured(), "y^K\r\nafter");
}

TEST_F(Output, EraseLine) {
    capture_output();
    bc::display_raw("Prompt: ab");
    bc::erase_line(3);
    EXPECT_EQ(captured(), "Prompt: ab\r" + std::string(13, ' ') + "\r");
    pcbfiles_state().ansi_on = true;
    capture_output();
    bc::erase_line(0);
    EXPECT_EQ(captured(), "\r\x1b[K\x1b[0m");
}

TEST_F(Output, CallerLogRecordsAreSixtyFourBytes) {
    use_caller_log("CALLER");
    bc::log_line(std::string(70, 'x'));
    bc::log_line("");
    bc::log_message("Carrier Lost ...", false);
    std::string log = read_file("CALLER");
    ASSERT_EQ(log.size(), 3u * 64);
    EXPECT_EQ(log.substr(0, 64), std::string(62, 'x') + "\r\n");
    EXPECT_EQ(log.substr(64, 64), std::string(62, ' ') + "\r\n");
    EXPECT_EQ(log.substr(128, 22), "      Carrier Lost ...");
    EXPECT_EQ(row(1), "");  // not echoed
}

TEST_F(Output, LogLinesExpandMacrosAndEchoInWhite) {
    use_caller_log("CALLER");
    pcbfiles_state().user_name = "JANE";
    bc::log_message("$NAME$ was here", true);
    EXPECT_EQ(read_file("CALLER").substr(0, 20), "      JANE was here ");
    EXPECT_EQ(row(1), "JANE was here");
}

TEST_F(Output, NoCallerLogMeansNothingIsWritten) {
    bc::log_line("nothing");
    use_caller_log("MISSING\\DIR\\CALLER");
    bc::log_line("nothing");  // cannot be opened: silent
    EXPECT_FALSE(bct::fs::exists(path("CALLER")));
}

// A record that cannot be appended where the log ends (a seek on the way
// fails, or the disk is full) ends the door through the run-time error
// path and says why; the log keeps what it held, and the fatal exit's own
// record follows it.
struct LogFault {
    const char* name;
    bc::SysCall call;
    int pass;  // calls of the kind that go through first
    int err;
    const char* reason;
};

class CallerLogFaults : public Output, public ::testing::WithParamInterface<LogFault> {};

TEST_P(CallerLogFaults, EndTheDoorAndLandNowhereElse) {
    const LogFault& c = GetParam();
    use_caller_log("CALLER");
    const std::string before = std::string(62, 'a') + "\r\n" + std::string(62, 'b') + "\r\n";
    write_file("CALLER", before);
    bc::seam_fail(c.call, 0, c.pass);
    bc::seam_fail(c.call, c.err);
    EXPECT_EQ(run([] {
                  bc::install_fault_handlers();
                  bc::log_line("Paged Sysop at 12:00");
              }),
              99);
    bc::seam_clear();
    std::string after = read_file("CALLER");
    ASSERT_EQ(after.size(), before.size() + 64) << after;
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after.substr(before.size(), 43), "      Runtime error: I/O: Disk write error ");
    std::string log = read_file("$door.err");
    EXPECT_NE(log.find("\r\n Runtime error: I/O: Disk write error PC="), std::string::npos) << log;
    std::string why = " " + path("CALLER").string() + ": " + c.reason + "\r\n";
    EXPECT_NE(log.find(why), std::string::npos) << log;
    EXPECT_NE(screen().find(why.substr(1, why.size() - 3)), std::string::npos) << screen();
}

INSTANTIATE_TEST_SUITE_P(
    Appends, CallerLogFaults,
    ::testing::Values(LogFault{"SeekToTheEnd", bc::SysCall::Lseek, 0, EIO, "input/output error"},
                      LogFault{"SeekToTheLastBlock", bc::SysCall::Lseek, 1, EIO, "input/output error"},
                      LogFault{"ReadOfTheLastBlock", bc::SysCall::Read, 0, EIO, "input/output error"},
                      LogFault{"SeekToTheMark", bc::SysCall::Lseek, 3, EIO, "input/output error"},
                      LogFault{"SeekOfTheWrite", bc::SysCall::Lseek, 4, EIO, "input/output error"},
                      LogFault{"DiskFull", bc::SysCall::Write, 0, ENOSPC, "no space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Output, APrinterThatTimesOutSwitchesPrintingOff) {
    bc::set_sys_text(bc::SYS_PRINTER, "-1");
    pcbfiles_state().cfg.printer_number = 0;
    bc::printer_write("abc");
    EXPECT_EQ(bc::sys_text(bc::SYS_PRINTER).view().substr(0, 2), "-1");

    pcbfiles_state().cfg.printer_number = 1;  // no printer answers on the host
    display_state().printer_echo = true;
    bc::display_raw("abc");
    EXPECT_EQ(bc::sys_text(bc::SYS_PRINTER).view().substr(0, 2), " 0");
    EXPECT_FALSE(display_state().printer_echo);
}

TEST_F(Output, PrinterEchoWritesToThePrinterFile) {
    env("BELLCOTE_PRINTER", path("LPT1").string());
    pcbfiles_state().cfg.printer_number = 1;
    display_state().printer_echo = true;
    bc::display_raw("printed");
    EXPECT_EQ(read_file("LPT1"), "printed");
}

TEST_F(Output, ColourRequests) {
    EXPECT_EQ(bc::colour(7).view(), "");
    EXPECT_TRUE(display_state().current_colour.empty());
    pcbfiles_state().ansi_on = true;
    EXPECT_EQ(bc::white().view(), "\x1b[0;1;37m");
    EXPECT_EQ(display_state().current_colour.view(), "\x1b[0;1;37m");
    EXPECT_EQ(bc::attr_to_ansi("@X8F").view(), "\x1b[0;1;5m");
    EXPECT_EQ(bc::attr_to_ansi("@X0a").view(), "");
    EXPECT_EQ(bc::attr_to_ansi("@X07").view(), "\x1b[0m");
}

TEST_F(Output, SavedAttributeComesBackWithFF) {
    pcbfiles_state().ansi_on = true;
    bc::display_raw("\x1b[1;32m");  // the local screen now writes bright green
    EXPECT_EQ(bc::attr_to_ansi("@X00").view(), "");
    bc::display_raw("\x1b[0m");
    EXPECT_EQ(bc::attr_to_ansi("@XFF").view(), "\x1b[0;1;32m");
}

TEST_F(Output, TraceShowsTextsInBraces) {
    env("QUOTRNS", "on");
    capture_output();
    pcbfiles_state().ansi_on = true;
    bc::display_line("$RED$Hello");
    bc::display_translated("^K");
    EXPECT_EQ(captured(), "{$RED$Hello}\r\n\x1b[0;1;31mHello\r\n^K");
    EXPECT_EQ(display_state().line_count, 2);
    env("QUOTRNS", "ON ");
    capture_output();
    bc::display("plain");
    EXPECT_EQ(captured(), "plain");
}

}  // namespace
