#include <gtest/gtest.h>

#include <cstring>

#include "display/output.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "lifecycle/lifecycle_state.h"
#include "lifecycle/startup.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/host/host.h"
#include "platform/host/seam.h"
#include "platform/platform_state.h"
#include "runtime/errors.h"
#include "serial/serial_fixture.h"
#include "support/scripted.h"

namespace {

using bc::pcbfiles_state;
using bc::input_state;
using bc::lifecycle_state;
using bc::Str255;

class Errors : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
        lifecycle_state().door_name = "Bellcote";
        pcbfiles_state().user_name = "JANE ROE";
    }
    std::vector<std::string> lines(const std::string& name) {
        std::vector<std::string> out;
        std::string s = read_file(name);
        std::size_t p = 0;
        while (p < s.size()) {
            std::size_t e = s.find("\r\n", p);
            if (e == std::string::npos) {
                out.push_back(s.substr(p) + "<no line end>");
                break;
            }
            out.push_back(s.substr(p, e - p));
            p = e + 2;
        }
        return out;
    }
};

TEST_F(Errors, AFatalExitLogsTwoLinesAndEndsWith99) {
    at_ms(500, [this] { keys("\r"); });  // ends the delay
    int code = run([] { bc::fatal_exit("Something broke for $NAME$"); });
    EXPECT_EQ(code, 99);
    auto log = lines("$door.err");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "12-22-26 12:00 JANE ROE in Bellcote 3.44 of 11-22-92") << "no node known yet";
    EXPECT_EQ(log[1], " Something broke for JANE ROE");
    std::string s = screen();
    EXPECT_NE(s.find("12-22-26 12:00 JANE ROE in Bellcote"), std::string::npos) << s;
    EXPECT_NE(s.find("(15 second delay) Press (Enter):"), std::string::npos) << s;
    EXPECT_EQ(s.find("Fatal Error!"), std::string::npos) << "local mode: no caller line";
    EXPECT_LT(elapsed_ms(), 1500);
}

// The platform's notes (a sysop's seat attached, left, was refused) are
// logged with the door's header, and kept off the screen the caller's
// text is on.
TEST_F(Errors, APlatformsNoteGoesToTheErrorLogAlone) {
    bc::host_note("Sysop console: jane (process 42) attached");
    auto log = lines("$door.err");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "12-22-26 12:00 JANE ROE in Bellcote 3.44 of 11-22-92");
    EXPECT_EQ(log[1], " Sysop console: jane (process 42) attached");
    EXPECT_EQ(screen().find("attached"), std::string::npos) << screen();
}

// The header names what is known: the node once PCBOARD.DAT is read, the
// caller once PCBOARD.SYS is.
TEST_F(Errors, TheHeaderLeavesOutWhatIsNotKnownYet) {
    struct { const char* node; const char* user; const char* header; } cases[] = {
        {"3", "JANE ROE", "12-22-26 12:00 (3) JANE ROE in Bellcote 3.44 of 11-22-92"},
        {"3", "", "12-22-26 12:00 (3) in Bellcote 3.44 of 11-22-92"},
        {nullptr, "JANE ROE", "12-22-26 12:00 JANE ROE in Bellcote 3.44 of 11-22-92"},
        {nullptr, "", "12-22-26 12:00 in Bellcote 3.44 of 11-22-92"},
    };
    for (auto c : cases) {
        if (c.node) bc::savestr(pcbfiles_state().cfg.node_text, c.node);
        else bc::savestr(pcbfiles_state().cfg.node_text, "");
        pcbfiles_state().user_name = c.user;
        EXPECT_EQ(bc::error_log_append("x").str(), c.header);
    }
}

// Before PCBOARD.SYS is read the output path shows nothing locally: the
// sysop still reads the reason, and after it what explains it.
TEST_F(Errors, AFaultBeforeTheCallerIsReadShowsItsReasonInOrder) {
    pcbfiles_state().user_name.clear();
    keys("\r");
    EXPECT_EQ(run([] { bc::open_or_exit("C:\\NODE\\PCBOARD.SYS", bc::DosAccess::read, 9990); }), 99);
    std::string s = screen();
    std::size_t header = s.find("12-22-26 12:00 in Bellcote");
    std::size_t reason = s.find("Error: [9,990] Can't open: C:\\NODE\\PCBOARD.SYS");
    std::size_t hint = s.find("(host path ");
    EXPECT_NE(header, std::string::npos) << s;
    EXPECT_NE(reason, std::string::npos) << s;
    EXPECT_NE(hint, std::string::npos) << s;
    EXPECT_LT(header, reason) << s;
    EXPECT_LT(reason, hint) << s;
    EXPECT_EQ(s.find("$NODE$"), std::string::npos) << s;
    auto log = lines("$door.err");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].find(" (host path "), 0u) << log[2];
}

// A file name is a text everywhere the failure goes: the error log, the
// caller log (which expands the message once, not its expansion again).
TEST_F(Errors, AFileNameHoldingMacrosStaysAsItIs) {
    bc::savestr(pcbfiles_state().cfg.caller_log_file, "CALLER.LOG");
    keys("\r");
    EXPECT_EQ(run([] {
                  bc::install_fault_handlers();
                  std::uint8_t b[4];
                  bc::read_record("$NAME$@CITY@.DAT", 0, b, 4);
              }),
              99);
    EXPECT_NE(read_file("$door.err").find("Error: [9,999] Can't open: $NAME$@CITY@.DAT"), std::string::npos)
        << read_file("$door.err");
    EXPECT_NE(read_file("CALLER.LOG").find("      Error: [9,999] Can't open: $NAME$@CITY@.DAT"), std::string::npos)
        << read_file("CALLER.LOG");
}

// An over-long command line holds the caller's data: it is logged as it is.
TEST_F(Errors, AnOverLongCommandLineIsLoggedAsItIs) {
    bc::savestr(pcbfiles_state().cfg.caller_log_file, "CALLER.LOG");
    Str255 line("$NAME$" + std::string(125, 'c'));
    bc::check_command_length(line);
    EXPECT_NE(read_file("CALLER.LOG").find("      $NAME$ccc"), std::string::npos) << read_file("CALLER.LOG");
}

TEST_F(Errors, TheExitDelayLastsFifteenSecondsWithoutAKey) {
    EXPECT_EQ(run([] { bc::fatal_exit("x"); }), 99);
    EXPECT_GE(elapsed_ms(), 15000);
    EXPECT_LT(elapsed_ms(), 17000);
}

TEST_F(Errors, ACallerSeesTheFatalLine) {
    pcbfiles_state().local_mode = false;
    env("NOCD", "1");
    keys("\r");
    EXPECT_EQ(run([] { bc::fatal_exit("x"); }), 99);
    EXPECT_NE(screen().find("Fatal Error!  Returning to system..."), std::string::npos);
}

// A fault at the start of a caller's call, before the line is opened: no
// carrier was lost, and none is reported or logged.
TEST_F(Errors, AFaultBeforeTheLineIsOpenedLosesNoCarrier) {
    bc::savestr(pcbfiles_state().cfg.caller_log_file, "CALLER.LOG");
    pcbfiles_state().local_mode = false;
    lifecycle_state().mode_letter = '-';
    bc::serial_state().com_port = 1;
    keys("\r");
    EXPECT_EQ(run([] { bc::fatal_exit("Bad start"); }), 99);
    EXPECT_EQ(screen().find("Carrier Lost"), std::string::npos) << screen();
    EXPECT_EQ(read_file("CALLER.LOG").find("Carrier Lost"), std::string::npos) << read_file("CALLER.LOG");
    EXPECT_NE(read_file("CALLER.LOG").find("Bad start"), std::string::npos);
}

TEST_F(Errors, AnErrorLogThatCannotBeWrittenIsSkipped) {
    bct::fs::create_directory(path("$door.err"));
    keys("\r");
    EXPECT_EQ(run([] { bc::error_exit("bad"); }), 99);
    EXPECT_NE(screen().find("Error: bad"), std::string::npos);
}

// The way out names $door.err as holding the error only when the error
// reached it: on a full disk the file is there but stays empty.
class ErrorLogNamed : public Errors, public ::testing::WithParamInterface<bool> {};

TEST_P(ErrorLogNamed, OnlyWhenTheErrorIsInIt) {
    const bool full = GetParam();
    write_file("$door.err", "");
    keys("\r");
    if (full) bc::seam_fail(bc::SysCall::Write, ENOSPC);
    EXPECT_EQ(run([] { bc::error_exit("bad"); }), 99);
    bc::seam_clear();
    EXPECT_EQ(read_file("$door.err").empty(), full);
    EXPECT_EQ(bc::pf().term.error_log, full ? "" : path("$door.err").string());
}

INSTANTIATE_TEST_SUITE_P(Disks, ErrorLogNamed, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Full" : "WithRoom"); });

TEST_F(Errors, RuntimeFaultsEndThroughTheExitHandler) {
    bc::install_handlers();
    keys("\r");
    EXPECT_EQ(run([] { bc::checked_div(1, 0); }), 99);
    auto log = lines("$door.err");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rfind(" Runtime error: FATAL: Division by zero PC=", 0), 0u) << log[1];
    EXPECT_EQ(log[1].size(), std::strlen(" Runtime error: FATAL: Division by zero PC=") + 9);
}

TEST_F(Errors, RangeAndHeapFaults) {
    bc::install_handlers();
    keys("\r");
    EXPECT_EQ(run([] { bc::checked_int16(40000); }), 99);
    EXPECT_NE(read_file("$door.err").find("Runtime error: FATAL: Range check PC="), std::string::npos);
}

TEST_F(Errors, FaultTexts) {
    EXPECT_EQ(bc::runtime_error_text(201).view(), "FATAL: Range check");
    EXPECT_EQ(bc::runtime_error_text(7).view(), "DOS: 7");
    EXPECT_EQ(bc::runtime_error_text(106).view(), "I/O: Bad numeric format");
    EXPECT_EQ(bc::runtime_error_text(152).view(), "CRITICAL: Drive not ready");
    EXPECT_EQ(bc::runtime_error_text(-3).view(), "UNKNOWN: -3");
}

class Records : public Errors {
protected:
    void SetUp() override {
        Errors::SetUp();
        std::string three;
        for (char c : std::string("ABC")) three += std::string(10, c);
        write_file("RECS.DAT", three);
    }
};

TEST_F(Records, ReadingRecords) {
    char buf[10];
    bc::read_record("RECS.DAT", 2, buf, 10);
    EXPECT_EQ(std::string(buf, 10), std::string(10, 'C'));
    keys("\r");
    EXPECT_EQ(run([&] { bc::read_record("RECS.DAT", 3, buf, 10); }), 99);
    EXPECT_NE(read_file("$door.err").find("Error: READ FAILURE, FN=RECS.DAT B=10 N=0 P=30"), std::string::npos)
        << read_file("$door.err");
}

TEST_F(Records, ReadingBeyondTheEnd) {
    char buf[10];
    keys("\r");
    EXPECT_EQ(run([&] { bc::read_record("RECS.DAT", 4, buf, 10); }), 99);
    EXPECT_NE(read_file("$door.err").find("Error: ATTEMPTED READ BEYOND EOF, FN=RECS.DAT N=4 EOF=3"),
              std::string::npos)
        << read_file("$door.err");
}

TEST_F(Records, WritingTheRecordAfterTheLastAppends) {
    char buf[10];
    std::memset(buf, 'D', 10);
    bc::write_record("RECS.DAT", 3, buf, 10);
    EXPECT_EQ(read_file("RECS.DAT").size(), 40u);
    std::memset(buf, 'b', 10);
    bc::write_record("RECS.DAT", 1, buf, 10);
    EXPECT_EQ(read_file("RECS.DAT").substr(10, 10), std::string(10, 'b'));
    keys("\r");
    EXPECT_EQ(run([&] { bc::write_record("RECS.DAT", 9, buf, 10); }), 99);
    EXPECT_NE(read_file("$door.err").find("ATTEMPTED WRITE BEYOND EOF, FN=RECS.DAT N=9 EOF=4"), std::string::npos);
}

TEST_F(Records, AMissingFileCannotBeOpened) {
    char buf[10];
    keys("\r");
    EXPECT_EQ(run([&] { bc::read_record("NONE.DAT", 0, buf, 10); }), 99);
    EXPECT_NE(read_file("$door.err").find("Error: [9,999] Can't open: NONE.DAT"), std::string::npos);
}

TEST_F(Errors, OverLongCommandLines) {
    Str255 ok(std::string(125, 'c'));
    bc::check_command_length(ok);
    EXPECT_EQ(ok.size(), 125u);
    Str255 too_long(std::string(126, 'c'));
    bc::check_command_length(too_long);
    EXPECT_TRUE(too_long.empty());
    std::string s = screen();
    EXPECT_NE(s.find("WARNING: COMMAND LINE TOO LONG!"), std::string::npos);
    EXPECT_NE(s.find("PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES."), std::string::npos);
}

TEST_F(Errors, DisconnectWarningTexts) {
    struct Case {
        std::int16_t minutes;
        const char* text;
    } cases[] = {{4, "(4) minutes! "}, {1, "(1) minute! "}, {-2, "(0) minutes! "}, {0, "(0) minutes! "}};
    for (const Case& c : cases) {
        capture_output();
        bc::disconnect_warning(c.minutes);
        EXPECT_EQ(captured(), std::string("Warning: Automatic disconnect in ") + c.text + "\r\n") << c.minutes;
    }
}

TEST_F(Errors, InputErrorsUpToTheLimit) {
    for (int i = 0; i < 19; ++i) bc::count_input_error(20);
    EXPECT_FALSE(input_state().forced_logoff);
    bc::count_input_error(0);
    for (int i = 0; i < 19; ++i) bc::count_input_error(20);
    EXPECT_FALSE(input_state().forced_logoff);
    bc::count_input_error(20);
    EXPECT_TRUE(input_state().forced_logoff);
    EXPECT_NE(screen().find("Excessive Input Errors!"), std::string::npos);
}

// A caller on the line: the fatal line reaches them, and the port is given
// back before the door ends.
class FatalOnALine : public sert::Serial {};

TEST_F(FatalOnALine, TheCallerGetsTheLineAndThePortIsClosed) {
    env("NOCD", "1");
    open();
    keys("\r");
    EXPECT_EQ(run([] {
                  bc::display("Why? ");
                  bc::fatal_exit("x");
              }),
              99);
    EXPECT_EQ(line->out.find("Why? \r\n"), 0u) << "a line of its own: " << line->out;
    EXPECT_NE(line->out.find("\r\nFatal Error!  Returning to system...\r\n"), std::string::npos) << line->out;
    EXPECT_EQ(bc::serial_state().com_base, bc::NO_COM_BASE);
}

// The warning stands on a line of its own: the line editor's line is
// erased first, a bell follows, and the prompt and what was typed are
// drawn again.
TEST_F(Errors, TheDisconnectWarningRedrawsTheLine) {
    bc::set_sys_int(bc::SYS_TIME_ALLOWED, 4);
    bc::set_sys_int(bc::SYS_LOGON_MINUTE, 12 * 60);
    for (bc::Field f : {bc::SYS_CONF_ADD_MINUTES, bc::SYS_CREDIT_MINUTES, bc::SYS_PRIOR_MINUTES}) bc::set_sys_int(f, 0);
    pcbfiles_state().security_level = 10;
    lifecycle_state().mode_letter = '-';
    capture_output();
    bc::display("Name? ");
    Str255 buffer("ab");
    at_ms(1000, [this] { keys("\r"); });
    bc::input_line(buffer, 20, true, false);
    std::string out = captured();
    EXPECT_NE(out.find("Name? ab\r        \rWarning: Automatic disconnect in (4) minutes! \r\n\x07\rName? ab"),
              std::string::npos)
        << out;
}

}  // namespace
