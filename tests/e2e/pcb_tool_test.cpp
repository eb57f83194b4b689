// pcbsys, the sysop's tool for PCBOARD.SYS and the users file, on copies of
// the example node's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using e2e::Node;
using e2e::run_capture;
using e2e::shell_quote;

std::string pcbsys() {
    return (std::filesystem::path(BELLCOTE_BIN).parent_path() / "tools" / "pcbsys").string();
}

std::string tool(const std::string& args) { return run_capture(shell_quote(pcbsys()) + " " + args + " 2>&1"); }
int tool_status(const std::string& args) {
    return std::system((shell_quote(pcbsys()) + " " + args + " >/dev/null 2>&1").c_str());
}

bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST(PcbTool, ShowsPcboardSysFieldByField) {
    Node node;
    std::string out = tool("show-sys " + shell_quote(node.path("PCBOARD.SYS").string()));
    for (const char* line : {"sys_display=-1", "sys_printer=0", "sys_sysop_next=", "sys_graphics=Y",
                             "sys_port_speed=38400", "sys_connect_speed=14400", "sys_user_number=2",
                             "sys_first_name=JOHN", "sys_logon_minute=600", "sys_logon_time=10:00",
                             "sys_time_allowed=60", "sys_full_name=JOHN DOE", "sys_conference_word=0"})
        EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
}

TEST(PcbTool, ShowsAUserRecordWithItsByteCountsAsNumbers) {
    Node node;
    std::string out = tool("show-users " + shell_quote(node.path("USERS").string()) + " 2");
    for (const char* line : {"usr_city=SEASIDE, ME", "usr_security=20", "usr_today_bytes=102400",
                             "usr_download_bytes=1048576", "usr_upload_bytes=524288", "usr_minutes_today=15",
                             "usr_expiry_date=271231", "usr_file_number=2"})
        EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
    EXPECT_EQ(out.find("usr_city=HARBOUR"), std::string::npos);  // record 1 is not shown
}

TEST(PcbTool, WhatItShowsBuildsTheSameBytes) {
    Node node;
    std::string sys = node.path("PCBOARD.SYS").string(), users = node.path("USERS").string();
    std::string again_sys = node.path("AGAIN.SYS").string(), again_users = node.path("AGAIN.USR").string();
    ASSERT_EQ(std::system((shell_quote(pcbsys()) + " show-sys " + shell_quote(sys) + " | " + shell_quote(pcbsys()) +
                           " make-sys - " + shell_quote(again_sys))
                              .c_str()),
              0);
    ASSERT_EQ(std::system((shell_quote(pcbsys()) + " show-users " + shell_quote(users) + " | " +
                           shell_quote(pcbsys()) + " make-users - " + shell_quote(again_users))
                              .c_str()),
              0);
    EXPECT_EQ(node.read("AGAIN.SYS"), node.read("PCBOARD.SYS"));
    EXPECT_EQ(node.read("AGAIN.USR"), node.read("USERS"));
}

TEST(PcbTool, SetChangesOnlyTheNamedFields) {
    Node node;
    std::string before = node.read("PCBOARD.SYS");
    ASSERT_EQ(tool_status("set-sys " + shell_quote(node.path("PCBOARD.SYS").string()) +
                          " sys_sysop_next=X sys_credit_minutes=-5 'sys_user_number=\"  \"'"),
              0);
    std::string after = node.read("PCBOARD.SYS");
    std::string expect = before;
    expect[8] = 'X';
    expect.replace(78, 2, std::string("\xFB\xFF", 2));
    expect.replace(23, 2, "  ");
    EXPECT_EQ(after, expect);

    std::string users = node.read("USERS");
    ASSERT_EQ(tool_status("set-user " + shell_quote(node.path("USERS").string()) +
                          " 2 usr_minutes_today=42 'usr_city=\" LEADING\"'"),
              0);
    std::string u = node.read("USERS");
    EXPECT_EQ(u.substr(0, 400), users.substr(0, 400));
    EXPECT_EQ(u.substr(400 + 183, 2), std::string("\x2A\x00", 2));
    EXPECT_EQ(u.substr(400 + 25, 24), " LEADING" + std::string(16, ' '));
}

TEST(PcbTool, BuildsFromADescription) {
    Node node;
    node.write("DESC.TXT",
               "# a caller\nsys_full_name=JANE ROE\nsys_user_number=7\nsys_display=on\nrawtext.40=ABC\n");
    ASSERT_EQ(tool_status("make-sys " + shell_quote(node.path("DESC.TXT").string()) + " " +
                          shell_quote(node.path("NEW.SYS").string())),
              0);
    std::string s = node.read("NEW.SYS");
    ASSERT_EQ(s.size(), 144u);
    EXPECT_EQ(s.substr(84, 25), "JANE ROE" + std::string(17, ' '));
    EXPECT_EQ(s.substr(23, 2), std::string("\x07\x00", 2));
    EXPECT_EQ(s.substr(0, 2), "-1");
    EXPECT_EQ(s.substr(40, 3), "ABC");
}

TEST(PcbTool, RefusesWhatItDoesNotKnow) {
    Node node;
    std::string sys = shell_quote(node.path("PCBOARD.SYS").string());
    EXPECT_NE(tool_status("set-sys " + sys + " sys_nonsense=1"), 0);
    EXPECT_NE(tool_status("set-sys " + sys + " sys_time_allowed=40000"), 0);
    EXPECT_NE(tool_status("show-users " + shell_quote(node.path("USERS").string()) + " 3"), 0);
    EXPECT_NE(tool_status("show-sys " + shell_quote(node.path("MISSING").string())), 0);
}

// A file that is not what the command reads is refused with the reason,
// and nothing is shown of it.
TEST(PcbTool, RefusesAFileOfTheWrongSizeOrOneItCannotRead) {
    Node node;
    node.write("SHORT", std::string(143, ' '));
    node.write("EMPTY", "");
    node.write("ODD", std::string(401, ' '));
    auto q = [&](const char* name) { return shell_quote(node.path(name).string()); };
    struct Case {
        std::string args, reason;
    } cases[] = {
        {"show-sys " + q("USERS"), "is 800 bytes: not a PCBOARD.SYS (128 or 144 bytes)"},
        {"show-sys " + q("SHORT"), "is 143 bytes: not a PCBOARD.SYS"},
        {"set-sys " + q("SHORT") + " sys_time_allowed=5", "is 143 bytes: not a PCBOARD.SYS"},
        {"show-users " + q("PCBOARD.SYS"), "is 144 bytes: not a users file (a whole number of 400-byte records)"},
        {"show-users " + q("ODD"), "is 401 bytes: not a users file"},
        {"show-users " + q("EMPTY"), "is 0 bytes: not a users file"},
        {"set-user " + q("ODD") + " 1 usr_city=X", "is 401 bytes: not a users file"},
        {"show-sys " + q("MISSING"), "cannot read " + node.path("MISSING").string() + ": No such file or directory"},
        {"show-users " + shell_quote(node.dir().string()), ": it is a folder"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(tool_status(c.args), 0) << c.args;
        std::string out = tool(c.args);
        EXPECT_EQ(out.rfind("pcbsys: ", 0), 0u) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line\n" << out;
    }
    EXPECT_EQ(node.read("SHORT"), std::string(143, ' '));
}

}  // namespace

namespace {

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t e = text.find("\r\n", i);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(i, e - i));
        i = e + 2;
    }
    return out;
}

// PCBOARD.DAT by the names of the lines a drop-file node's sysop edits:
// shown as they stand, set in place, every other line kept.
TEST(PcbTool, ShowsAndSetsTheNamedLinesOfPcboardDat) {
    Node node;
    std::string dat = shell_quote(node.path("PCBOARD.DAT").string());
    std::string out = tool("show-dat " + dat);
    for (const char* line : {"sysop_name=Mary Reed", "board_name=Harbour BBS", "node_status_file=C:\\USERNET.DAT",
                             "sysop_macro_2=One moment please.", "event_active=0", "event_time=04:00"})
        EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;

    std::vector<std::string> before = crlf_lines(node.read("PCBOARD.DAT"));
    ASSERT_EQ(tool_status("set-dat " + dat + " event_active=-1 event_time=02:30 'board_name=The Harbour'"), 0);
    std::vector<std::string> after = crlf_lines(node.read("PCBOARD.DAT"));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        int line = static_cast<int>(i) + 1;
        if (line == 94) EXPECT_EQ(after[i], "The Harbour");
        else if (line == 112) EXPECT_EQ(after[i], "-1");
        else if (line == 113) EXPECT_EQ(after[i], "02:30");
        else EXPECT_EQ(after[i], before[i]) << "line " << line;
    }
    EXPECT_NE(tool_status("set-dat " + dat + " no_such_line=1"), 0);
}

}  // namespace
