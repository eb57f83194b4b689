// The sysop's key table on the virtual clock, key by key.
#include <gtest/gtest.h>

#include <regex>

#include "console/shell.h"
#include "console/status.h"
#include "console/sysop_keys.h"
#include "console_fixture.h"
#include "display/output.h"
#include "input/keys.h"
#include "platform/host/terminal.h"
#include "runtime/errors.h"
#include "runtime/local_screen.h"

namespace {

using bc::display_state;
using bc::input_state;
using bc::pcbfiles_state;

class SysopKeys : public bct::Console {
protected:
    void SetUp() override {
        Console::SetUp();
        bc::open_status_line();
    }
    void press(std::uint8_t scan) { bc::sysop_key_action(scan); }
    std::string sys(bc::Field f) const { return bc::sys_text(f).str(); }
};

TEST_F(SysopKeys, LockOutOfALocalCallerOnlyRedraws) {
    bc::show_status(1);
    press(bc::SCAN_KEY_F2);
    EXPECT_FALSE(input_state().forced_logoff);
    EXPECT_EQ(bc::console_state().status_page, 0);
    EXPECT_EQ(caller_log(), "");
}

TEST_F(SysopKeys, LockOutTakesTheCallersSecurityAndEndsTheCall) {
    remote_caller();
    bc::set_usr_byte(bc::USR_SECURITY, 20);
    press(bc::SCAN_KEY_F2);
    EXPECT_EQ(bc::usr_byte(bc::USR_SECURITY), 0);
    EXPECT_TRUE(input_state().forced_logoff);
    EXPECT_TRUE(logged("      Automatic Lock-Out completed!"));
    EXPECT_TRUE(shown("Automatic Lock-Out completed!"));
}

TEST_F(SysopKeys, PcbFlagsToggle) {
    struct { std::uint8_t scan; bc::Field field; } keys[] = {
        {bc::SCAN_KEY_F3, bc::SYS_PRINTER}, {bc::SCAN_KEY_F4, bc::SYS_PAGE_BELL},
        {bc::SCAN_KEY_F7, bc::SYS_CALLER_ALARM}, {bc::SCAN_KEY_F9, bc::SYS_DISPLAY}};
    struct { const char* before; const char* after; } values[] = {{"-1", " 0"}, {" 0", "-1"}, {"  ", "-1"}, {"-0", " 0"}};
    for (auto k : keys)
        for (auto v : values) {
            bc::set_sys_text(k.field, v.before);
            press(k.scan);
            EXPECT_EQ(sys(k.field), v.after) << int(k.scan) << " from '" << v.before << "'";
        }
}

TEST_F(SysopKeys, SysopNextLetters) {
    struct { std::uint8_t scan; const char* before; const char* after; } cases[] = {
        {bc::SCAN_KEY_ALT_N, "X", "N"}, {bc::SCAN_KEY_ALT_N, "N", " "}, {bc::SCAN_KEY_ALT_N, " ", "N"},
        {bc::SCAN_KEY_ALT_X, "N", "X"}, {bc::SCAN_KEY_ALT_X, "X", " "}};
    for (auto c : cases) {
        bc::set_sys_text(bc::SYS_SYSOP_NEXT, c.before);
        press(c.scan);
        EXPECT_EQ(sys(bc::SYS_SYSOP_NEXT), c.after) << int(c.scan) << " from '" << c.before << "'";
    }
}

TEST_F(SysopKeys, ArrowsGiveAndTakeTime) {
    struct { std::uint8_t scan; std::int16_t left; std::int16_t credit; } cases[] = {
        {bc::SCAN_KEY_UP, 1, 5}, {bc::SCAN_KEY_DOWN, 5, -5}, {bc::SCAN_KEY_DOWN, 4, -1}, {bc::SCAN_KEY_DOWN, 60, -5}};
    for (auto c : cases) {
        bc::set_sys_int(bc::SYS_CREDIT_MINUTES, 0);
        bc::set_sys_int(bc::SYS_MINUTES_LEFT, c.left);
        press(c.scan);
        EXPECT_EQ(bc::sys_int(bc::SYS_CREDIT_MINUTES), c.credit) << int(c.scan) << " with " << c.left << " left";
    }
}

TEST_F(SysopKeys, PrinterEchoTurnsGraphicsOffOnlyWhenItComesOn) {
    pcbfiles_state().ansi_on = true;
    bc::set_sys_text(bc::SYS_GRAPHICS, "Y");
    press(bc::SCAN_KEY_ALT_P);
    EXPECT_TRUE(display_state().printer_echo);
    EXPECT_FALSE(pcbfiles_state().ansi_on);
    EXPECT_EQ(sys(bc::SYS_GRAPHICS), "N");
    pcbfiles_state().ansi_on = true;
    bc::set_sys_text(bc::SYS_GRAPHICS, "Y");
    press(bc::SCAN_KEY_ALT_P);
    EXPECT_FALSE(display_state().printer_echo);
    EXPECT_TRUE(pcbfiles_state().ansi_on);
    EXPECT_EQ(sys(bc::SYS_GRAPHICS), "Y");
}

TEST_F(SysopKeys, PrinterEchoReachesThePrinter) {
    env("BELLCOTE_PRINTER", path("LPT1.OUT").string());
    pcbfiles_state().cfg.printer_number = 1;
    press(bc::SCAN_KEY_ALT_P);
    bc::display("to the printer");
    press(bc::SCAN_KEY_ALT_P);
    bc::display("not any more");
    EXPECT_EQ(read_file("LPT1.OUT"), "to the printer");
}

TEST_F(SysopKeys, AltFOpensAndClosesTheDebugLog) {
    pcbfiles_state().debug_log_name = "DEBUG.LOG";
    press(bc::SCAN_KEY_ALT_F);
    EXPECT_TRUE(display_state().debug_on);
    EXPECT_NE(row(25).find(")F"), std::string::npos) << row(25);
    bc::display("copied");
    press(bc::SCAN_KEY_ALT_F);
    EXPECT_FALSE(display_state().debug_on);
    bc::display("not copied");
    EXPECT_EQ(read_file("DEBUG.LOG"), "copied");
}

TEST_F(SysopKeys, ShiftFunctionKeysTypeTheMacros) {
    bc::savestr(pcbfiles_state().cfg.sysop_macros[4], "the fifth");
    bc::savestr(pcbfiles_state().cfg.sysop_macros[9], std::string(200, 'z'));
    display_state().type_ahead = "old";
    press(0x58);  // Shift-F5
    EXPECT_EQ(display_state().type_ahead.str(), "the fifth\r");
    press(0x5D);  // Shift-F10: cut to the 128 characters type-ahead holds
    EXPECT_EQ(display_state().type_ahead.str(), std::string(128, 'z'));
    press(0x54);  // Shift-F1 with no macro: a lone Enter
    EXPECT_EQ(display_state().type_ahead.str(), "\r");
}

TEST_F(SysopKeys, PageKeysAndOthers) {
    pcbfiles_state().cfg.highest_conference = 150;
    struct { std::uint8_t scan; std::uint16_t page; std::uint16_t offset; } cases[] = {
        {bc::SCAN_KEY_PGUP, 2, 0}, {bc::SCAN_KEY_PGUP, 2, 70}, {bc::SCAN_KEY_HOME, 1, 70},
        {bc::SCAN_KEY_PGDN, 3, 70}, {0x3B, 0, 70} /* F1 */, {0x40, 0, 70} /* F6 */, {0x99, 0, 70}};
    for (auto c : cases) {
        press(c.scan);
        EXPECT_EQ(bc::console_state().status_page, c.page) << int(c.scan);
        EXPECT_EQ(bc::console_state().areas_offset, c.offset) << int(c.scan);
    }
}

TEST_F(SysopKeys, AutomaticDisconnectShowsQuodump) {
    write_file("QUODUMP", "Goodbye from the sysop.\r\n");
    press(bc::SCAN_KEY_F8);
    EXPECT_TRUE(input_state().forced_logoff);
    EXPECT_TRUE(logged("      Automatic Disconnect Completed!"));
    EXPECT_TRUE(shown("Goodbye from the sysop."));
    EXPECT_FALSE(shown("Automatic Disconnect Completed!")) << "logged, not shown";
}

TEST_F(SysopKeys, MemoryLine) {
    press(bc::SCAN_KEY_ALT_B);
    std::string s = screen();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s, m, std::regex(R"(\[A(\d+)/B65536/R(\d+)/T0/L0\](\d+)/(\d+))"))) << s;
    EXPECT_GT(std::stoul(m[1]), 0u);
    EXPECT_GE(std::stoul(m[2]), std::stoul(m[4]));
    EXPECT_GT(std::stoul(m[3]), 0u);
    EXPECT_EQ(caller_log(), "") << "the sysop's alone";
}

TEST_F(SysopKeys, RedrawRequestAfterNodeStatus) {
    display_state().type_ahead = "x";
    press(bc::SCAN_KEY_ALT_M);
    EXPECT_TRUE(display_state().type_ahead.empty());
    EXPECT_EQ(display_state().line_count, bc::LINES_ABORTED);
}

TEST_F(SysopKeys, InputFromAFile) {
    write_file("KEYS.TXT", "hi\r");
    keys("keys.txt\r");
    capture_output();
    press(bc::SCAN_KEY_ALT_I);
    EXPECT_NE(captured().find("Input from what file: (Enter)=none? "), std::string::npos);
    ASSERT_TRUE(input_state().input_file_active);
    EXPECT_TRUE(input_state().answer_line.empty());
    EXPECT_EQ(bc::get_key(), 'h');
    EXPECT_FALSE(input_state().key_from_caller);
    // A second Alt-I stops the file without asking.
    press(bc::SCAN_KEY_ALT_I);
    EXPECT_FALSE(input_state().input_file_active);
    keys("z");
    EXPECT_EQ(bc::get_key(), 'z');
}

TEST_F(SysopKeys, InputFromAMissingFileOrNone) {
    for (const char* answer : {"nothere.txt\r", "\r"}) {
        keys(answer);
        press(bc::SCAN_KEY_ALT_I);
        EXPECT_FALSE(input_state().input_file_active) << answer;
        EXPECT_TRUE(input_state().answer_line.empty());
    }
}

TEST_F(SysopKeys, ShellRunsAndComesBack) {
    bc::lifecycle_state().comspec.clear();
    bc::lifecycle_state().start_dir = "C:\\";
    env("BELLCOTE_DRIVE_C", dir().string());
    env("SHELL", "/bin/true");
    display_state().type_ahead = "x";
    press(bc::SCAN_KEY_F5);
    EXPECT_TRUE(logged("      Sysop exited to DOS at 12:00"));
    EXPECT_TRUE(logged("      Sysop back from DOS at 12:00"));
    EXPECT_TRUE(shown("Sysop back from DOS at 12:00"));
    EXPECT_FALSE(shown("could not be started"));
    EXPECT_EQ(display_state().line_count, bc::LINES_ABORTED);
    EXPECT_EQ(cells(24, 1, 8), " (Local)") << "the status rows are drawn again";
}

// With the screen on no terminal (the stdio line without BELLCOTE_CONSOLE)
// F5 runs nothing: a shell there would sit on the caller's line.
TEST_F(SysopKeys, WithoutASysopTerminalF5SaysSoAndRunsNothing) {
    bc::term_set_present(false);
    bc::lifecycle_state().comspec.clear();
    write_file("shell.sh", "#!/bin/sh\ntouch ran\n");
    bct::fs::permissions(dir() / "shell.sh", bct::fs::perms::owner_all);
    env("SHELL", (dir() / "shell.sh").string());
    press(bc::SCAN_KEY_F5);
    EXPECT_TRUE(shown("F5: the shell runs only on the sysop's terminal, and this door has none"));
    EXPECT_FALSE(logged("Sysop exited to DOS"));
    EXPECT_FALSE(bct::fs::exists(dir() / "ran"));
    EXPECT_EQ(cells(24, 1, 8), " (Local)") << "the status rows are drawn again";
}

TEST_F(SysopKeys, AShellThatCannotStartIsReported) {
    bc::lifecycle_state().comspec.clear();
    bc::lifecycle_state().start_dir = "C:\\";
    env("BELLCOTE_DRIVE_C", dir().string());
    env("SHELL", "/nonexistent/shell");
    bc::con_write_line("");
    int code = run([&] {
        press(bc::SCAN_KEY_F5);
    });
    EXPECT_EQ(code, -1) << "the door goes on";
    EXPECT_TRUE(logged("      Sysop back from DOS at 12:00"));
}

}  // namespace
