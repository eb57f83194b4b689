// Two of the files the door writes that are one file: the door refuses to
// start and writes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "lifecycle/startup.h"
#include "pcbfiles/pcb_node.h"

namespace {

class Written : public pcbt::Node {
protected:
    void SetUp() override {
        Node::SetUp();
        env("NOCD", "1");
    }
    int start() {
        return run([this] {
            start_door();
            bc::open_door();
        });
    }
    // Starts the door; the files it must not have touched are compared.
    void expect_refused(const std::string& first, const std::string& second) {
        const std::string users = bytes("USERS"), sys = bytes("PCBOARD.SYS");
        EXPECT_EQ(start(), 99);
        EXPECT_EQ(bytes("USERS"), users);
        EXPECT_EQ(bytes("PCBOARD.SYS"), sys);
        std::string text = fatal_text();
        EXPECT_NE(text.find(first), std::string::npos) << text;
        EXPECT_NE(text.find(second), std::string::npos) << text;
    }
};

struct Clash {
    const char* name;
    std::vector<std::pair<int, std::string>> dat;  // PCBOARD.DAT lines changed
    const char* capfile;                           // CAPFILE, when set
    bool caller_log_link;                          // CALLER1 made a link to USERS
    bool local;
    const char* first;  // what the message names
    const char* second;
    const char* file;
};

class Clashes : public Written, public ::testing::WithParamInterface<Clash> {};

TEST_P(Clashes, RefusedBeforeAnythingIsWritten) {
    const Clash& c = GetParam();
    for (const auto& [line, value] : c.dat) set_dat_line(line, value);
    if (c.capfile) env("CAPFILE", c.capfile);
    if (c.caller_log_link) { ASSERT_EQ(::symlink(path("USERS").c_str(), path("CALLER1").c_str()), 0); }
    if (c.local) caller_args("LOCAL");
    expect_refused(c.first, c.second);
    EXPECT_NE(fatal_text().find(std::string("one file: ") + c.file), std::string::npos) << fatal_text();
}

INSTANTIATE_TEST_SUITE_P(
    Files, Clashes,
    ::testing::Values(
        Clash{"CallerLogLinkedToUsers", {}, nullptr, true, false, "the users file (PCBOARD.DAT line 29)",
              "the caller log (PCBOARD.DAT line 30)", "C:\\CALLER1"},
        Clash{"LocalToo", {}, nullptr, true, true, "users file", "caller log", "C:\\CALLER1"},
        Clash{"CallerLogInOtherLetters", {{30, "c:\\users"}, {90, "0"}}, nullptr, false, false, "users file",
              "caller log", "c:\\users"},
        Clash{"DebugLogIsTheUsersFile", {}, "c:\\users", false, false, "users file", "the debug log (CAPFILE)",
              "c:\\users"},
        Clash{"DebugLogIsTheCallerLogNotYetMade", {}, "C:\\CALLER1", false, false, "caller log", "debug log (CAPFILE)",
              "C:\\CALLER1"},
        Clash{"DefaultDebugLog", {{30, "C:\\DEBUG.OUT"}, {90, "0"}}, nullptr, false, false, "caller log",
              "the debug log are", "DEBUG.OUT"},
        Clash{"NodeStatusIsPcboardSys", {{41, "C:\\PCBOARD.SYS"}}, nullptr, false, false, "PCBOARD.SYS",
              "the node status file (PCBOARD.DAT line 41)", "C:\\PCBOARD.SYS"}),
    [](const auto& info) { return std::string(info.param.name); });

// One line too many before line 29 names no users file and makes the
// caller log the users file: refused before a line is logged.
TEST_F(Written, ALineAddedBeforeTheUsersFile) {
    auto lines = dat_lines();
    lines.insert(lines.begin() + 20, "");
    write_dat(lines);
    expect_refused("No users file", "line 29 of PCBOARD.DAT");
}

TEST_F(Written, TheExampleNodeStarts) {
    EXPECT_EQ(start(), -1);
}

}  // namespace
