// Two of the files the door writes that are one file: the door refuses to
// start and writes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "lifecycle/startup.h"
#include "pcbfiles/pcb_node.h"
#include "platform/host/seam.h"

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

// A file the door will write that the host will not let it write: refused
// at the start, naming the file, its host path and the host's reason.
struct Unwritable {
    const char* name;
    int pass;  // access checks that go through first
    int err;
    bool local;
    const char* what;
    const char* file;
    const char* reason;
};

class Unwritables : public Written, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(Unwritables, RefusedAtTheStartWithTheHostsReason) {
    const Unwritable& c = GetParam();
    write_file("USERNET.XXX", "");  // the node status file, there to be written
    if (c.local) caller_args("LOCAL");
    bc::seam_fail(bc::SysCall::Access, 0, c.pass);
    bc::seam_fail(bc::SysCall::Access, c.err);
    expect_refused(std::string("Error: Can't write ") + c.what + ": ",
                   (std::filesystem::canonical(dir()) / c.file).string() + ": " + c.reason);
    EXPECT_FALSE(std::filesystem::exists(path("CALLER1")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Unwritables,
    ::testing::Values(
        Unwritable{"Users", 0, EROFS, false, "the users file (PCBOARD.DAT line 29)", "USERS", "read-only file system"},
        Unwritable{"CallerLog", 1, EACCES, false, "the caller log (PCBOARD.DAT line 30)", "CALLER1",
                   "permission denied"},
        Unwritable{"PcboardSys", 2, EROFS, false, "PCBOARD.SYS", "PCBOARD.SYS", "read-only file system"},
        Unwritable{"NodeStatus", 3, EACCES, false, "the node status file (PCBOARD.DAT line 41)", "USERNET.XXX",
                   "permission denied"},
        Unwritable{"LocalNodeStatus", 2, EACCES, true, "the node status file (PCBOARD.DAT line 41)", "USERNET.XXX",
                   "permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// A door killed between writing PCBOARD.SYS anew and putting it in place
// left the new file beside it: the next start removes it.
TEST_F(Written, AStartRemovesWhatAKilledDoorLeftBehind) {
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string left = ".PCBOARD.SYS." + std::to_string(gone) + ".1a2b3c4d";
    write_file(left, bytes("PCBOARD.SYS").substr(0, 50));
    EXPECT_EQ(start(), -1);
    EXPECT_FALSE(std::filesystem::exists(path(left)));
}

TEST_F(Written, TheExampleNodeStarts) {
    EXPECT_EQ(start(), -1);
}

}  // namespace
