// The return to the BBS end to end: the real program in tmux on a copy of
// the example node as a caller start (or LOCAL), the clock set by
// libfaketime, and the node's files checked byte by byte afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "e2e/caller.h"
#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Door;
using e2e::Listener;
using e2e::Node;
using e2e::le16;
using e2e::RunOptions;

// Offsets in PCBOARD.SYS and in a users-file record.
constexpr std::size_t SYS_SYSOP_NEXT = 8, SYS_PORT_SPEED = 13, SYS_CONNECT_SPEED = 18, SYS_LOGON_MINUTE = 52,
                      SYS_LOGON_TIME = 56, SYS_TIME_ALLOWED = 61, SYS_CONFERENCE = 65, SYS_CREDIT = 78,
                      SYS_MINUTES_LEFT = 109, SYS_CONFERENCE_WORD = 142;
constexpr std::size_t USR_LAST_DATE_ON = 87, USR_LAST_TIME_ON = 93, USR_MINUTES_TODAY = 183,
                      USR_LAST_CONFERENCE = 192, USR_LAST_CONFERENCE_WORD = 398;
const std::string STARS(62, '*');

RunOptions caller(const Node& node, const std::string& faketime, const std::string& mode = "") {
    RunOptions o;
    o.args = {"C:\\BELLCOTE.CFG", "C:\\"};
    if (!mode.empty()) o.args.push_back(mode);
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.faketime = faketime;
    return o;
}

// COM1 connected to a caller who hangs up as soon as the door is on the line.
class GoneCaller {
public:
    explicit GoneCaller(RunOptions& o) { o.env["BELLCOTE_COM1"] = "connect:127.0.0.1:" + std::to_string(listener_.port()); }
    void hang_up() {
        int fd = listener_.accept();
        EXPECT_GE(fd, 0);
        if (fd >= 0) ::close(fd);
    }

private:
    Listener listener_;
};

// The caller log's 64-byte records, without their line ends.
std::vector<std::string> records(const Node& node) {
    std::string log = node.read("CALLER1");
    std::vector<std::string> out;
    EXPECT_EQ(log.size() % 64, 0u) << log;
    for (std::size_t i = 0; i + 64 <= log.size(); i += 64) {
        EXPECT_EQ(log.substr(i + 62, 2), "\r\n");
        out.push_back(log.substr(i, 62));
    }
    return out;
}

std::string padded(const std::string& s) { return s + std::string(62 - s.size(), ' '); }

bool has(const std::vector<std::string>& recs, const std::string& r) {
    for (const std::string& x : recs)
        if (x == padded(r)) return true;
    return false;
}

std::string blanked(const std::string& sys) {
    std::string s = sys;
    s.replace(9, 119, std::string(119, ' '));
    return s;
}

struct stat stat_of(const Node& node, const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(node.path(name).c_str(), &st), 0) << name;
    return st;
}

TEST(PcbReturn, ANormalReturnWritesTheCallerBackWithTheConference) {
    Node node;
    node.plain_config();
    node.patch("USERS", 400 + USR_LAST_CONFERENCE, "\x03");
    node.patch("USERS", 400 + USR_LAST_CONFERENCE_WORD, le16(3));
    std::string sys = node.read("PCBOARD.SYS"), users = node.read("USERS");
    ino_t users_inode = stat_of(node, "USERS").st_ino;

    RunOptions o = caller(node, "@2026-12-22 10:05:10");
    o.env["NOCD"] = "1";
    Door door(node, o);
    ASSERT_TRUE(door.wait_for("without paging.")) << door.screen();
    door.key("Enter");  // no reason: straight back to the BBS
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();

    std::string after = node.read("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 144u);
    std::string expect = sys;
    expect[SYS_CONFERENCE] = '\x03';
    expect.replace(SYS_CONFERENCE_WORD, 2, le16(3));
    // The minutes left are whatever the last count gave: 55 at 10:05.
    expect.replace(SYS_MINUTES_LEFT, 2, after.substr(SYS_MINUTES_LEFT, 2));
    EXPECT_EQ(after, expect);
    int left = static_cast<unsigned char>(after[SYS_MINUTES_LEFT]);
    EXPECT_TRUE(left == 55 || left == 54) << left;
    EXPECT_EQ(node.read("USERS"), users);
    EXPECT_EQ(stat_of(node, "USERS").st_ino, users_inode);  // written in place
    EXPECT_FALSE(node.exists("PCBOARD.NEW"));
}

TEST(PcbReturn, TheTimeLimitAtMidnightLogsTheCallerOff) {
    Node node;
    node.plain_config();
    // On since 23:58 with four minutes and one minute of credit; the last
    // call was the day before.
    node.patch("PCBOARD.SYS", SYS_LOGON_MINUTE, le16(23 * 60 + 58));
    node.patch("PCBOARD.SYS", SYS_LOGON_TIME, "23:58");
    node.patch("PCBOARD.SYS", SYS_TIME_ALLOWED, le16(4));
    node.patch("PCBOARD.SYS", SYS_CREDIT, le16(1));
    node.patch("USERS", 400 + USR_LAST_DATE_ON, "261222");
    node.patch("USERS", 400 + USR_MINUTES_TODAY, le16(15));
    std::string sys = node.read("PCBOARD.SYS"), users = node.read("USERS");

    RunOptions o = caller(node, "@2026-12-23 00:03:10");
    o.env["NOCD"] = "1";
    Door door(node, o);
    ASSERT_EQ(door.wait_exit(30s), 0) << door.screen();

    EXPECT_EQ(node.read("PCBOARD.SYS"), blanked(sys));
    auto recs = records(node);
    EXPECT_TRUE(has(recs, "      Time Limit Exceeded!"));
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[recs.size() - 3], padded("      Minutes Used: 6"));
    EXPECT_EQ(recs[recs.size() - 2], padded("12-23-26 (00:03) (1) JOHN DOE Off Abnormally"));
    EXPECT_EQ(recs[recs.size() - 1], STARS);

    std::string expect = users;
    expect.replace(400 + USR_LAST_DATE_ON, 6, "261223");
    expect.replace(400 + USR_LAST_TIME_ON, 5, "23:58");
    expect.replace(400 + USR_MINUTES_TODAY, 2, le16(3));  // 00:00 to 00:03, less the credit
    EXPECT_EQ(node.read("USERS"), expect);
}

TEST(PcbReturn, ModeGLogsAutomaticallyAndTakesThePortSpeed) {
    Node node;
    node.plain_config();
    // The logoff batch file (with DOS line ends) sees PCBOARD.SYS as it
    // stands at that moment.
    node.write("$$LOGOFF.BAT", "cp PCBOARD.SYS AT-LOGOFF.SYS\r\n\x1a");
    std::string sys = node.read("PCBOARD.SYS");
    ASSERT_NE(sys.substr(SYS_CONNECT_SPEED, 5), sys.substr(SYS_PORT_SPEED, 5));

    RunOptions o = caller(node, "@2026-12-22 10:05:10", "G");
    o.env["EXECSAVE"] = "ON";  // no NOCD: the carrier is gone at once
    GoneCaller gone(o);
    Door door(node, o);
    gone.hang_up();
    ASSERT_EQ(door.wait_exit(30s), 0) << door.screen();

    std::string at_logoff = node.read("AT-LOGOFF.SYS");
    ASSERT_EQ(at_logoff.size(), 144u);
    EXPECT_EQ(at_logoff.substr(SYS_CONNECT_SPEED, 5), "38400");
    auto recs = records(node);
    EXPECT_TRUE(has(recs, "12-22-26 (10:05) (1) JOHN DOE Off Automatically"));
    EXPECT_FALSE(has(recs, "      Carrier Lost ..."));
    EXPECT_EQ(node.read("PCBOARD.SYS"), blanked(sys));
}

TEST(PcbReturn, SysopNextXLeavesAnEmptyEndpcb) {
    Node node;
    node.plain_config();
    node.patch("PCBOARD.SYS", SYS_SYSOP_NEXT, "X");
    std::string sys = node.read("PCBOARD.SYS");
    RunOptions o = caller(node, "@2026-12-22 10:05:10");
    GoneCaller gone(o);
    Door door(node, o);
    gone.hang_up();
    ASSERT_EQ(door.wait_exit(30s), 0) << door.screen();
    ASSERT_TRUE(node.exists("ENDPCB"));
    EXPECT_EQ(node.read("ENDPCB"), "");
    EXPECT_EQ(node.read("PCBOARD.SYS"), blanked(sys));
    EXPECT_TRUE(has(records(node), "      Carrier Lost ..."));
}

TEST(PcbReturn, ADueEventTurnsEventSysIntoEventBat) {
    Node node;
    node.plain_config();
    node.set_line("PCBOARD.DAT", 112, "-1");
    node.set_line("PCBOARD.DAT", 113, "10:00");
    node.set_line("PCBOARD.DAT", 114, "0");
    node.write("EVENT.SYS", "rem nightly maintenance\r\n");
    RunOptions o = caller(node, "@2026-12-22 10:05:10");
    GoneCaller gone(o);
    Door door(node, o);
    gone.hang_up();
    ASSERT_EQ(door.wait_exit(30s), 0) << door.screen();
    EXPECT_FALSE(node.exists("EVENT.SYS"));
    EXPECT_EQ(node.read("EVENT.BAT"), "rem nightly maintenance\r\n");
    auto recs = records(node);
    ASSERT_GE(recs.size(), 2u);
    EXPECT_EQ(recs[recs.size() - 2], padded("      Scheduled Event ran at 10:05"));
    EXPECT_EQ(recs[recs.size() - 1], STARS);
}

TEST(PcbReturn, ALocalRunWritesOnlyRecordOne) {
    Node node;
    node.plain_config();
    std::string sys = node.read("PCBOARD.SYS"), users = node.read("USERS");
    struct stat sys_before = stat_of(node, "PCBOARD.SYS"), users_before = stat_of(node, "USERS");

    RunOptions o = caller(node, "@2026-12-22 12:00:00");
    o.args.push_back("LOCAL");
    Door door(node, o);
    ASSERT_TRUE(door.wait_for("without paging.")) << door.screen();
    door.key("Enter");
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();

    EXPECT_EQ(node.read("PCBOARD.SYS"), sys);
    struct stat sys_after = stat_of(node, "PCBOARD.SYS"), users_after = stat_of(node, "USERS");
    EXPECT_EQ(sys_after.st_ino, sys_before.st_ino);
    EXPECT_EQ(sys_after.st_mtim.tv_sec, sys_before.st_mtim.tv_sec);
    EXPECT_EQ(sys_after.st_mtim.tv_nsec, sys_before.st_mtim.tv_nsec);
    EXPECT_EQ(node.read("USERS"), users);  // record 1 as read, record 2 untouched
    EXPECT_EQ(users_after.st_ino, users_before.st_ino);
    EXPECT_FALSE(users_after.st_mtim.tv_sec == users_before.st_mtim.tv_sec &&
                 users_after.st_mtim.tv_nsec == users_before.st_mtim.tv_nsec);
}

// ---- bad input -------------------------------------------------------------------------

struct BadInput {
    const char* name;
    void (*spoil)(Node&);
    const char* message;
};

class PcbBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(PcbBadInput, EndsWith99AndWritesNothingBack) {
    Node node;
    node.plain_config();
    GetParam().spoil(node);
    std::string sys = node.read("PCBOARD.SYS"), users = node.read("USERS");
    Door door(node, caller(node, "@2026-12-22 10:05:10"));
    ASSERT_TRUE(door.wait_for("Press (Enter)")) << door.screen();
    std::string screen = door.screen();
    EXPECT_NE(screen.find(GetParam().message), std::string::npos) << screen;
    // Nothing false or unfilled stands beside it: the call had no carrier
    // to lose yet, and what is not known is left out of the header.
    EXPECT_EQ(screen.find("Carrier Lost"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("$NODE$"), std::string::npos) << screen;
    door.key("Enter");  // ends the fifteen seconds for the sysop to read
    ASSERT_EQ(door.wait_exit(), 99);
    EXPECT_NE(node.read("$door.err").find(GetParam().message), std::string::npos);
    EXPECT_EQ(node.read("PCBOARD.SYS"), sys);
    EXPECT_EQ(node.read("USERS"), users);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PcbBadInput,
    ::testing::Values(
        BadInput{"NoCaller", [](Node& n) { n.patch("PCBOARD.SYS", 23, "  "); },
                 "Not Logged In or Invalid User Number in PCBOARD.SYS! U=8,224"},
        BadInput{"ShortSys", [](Node& n) { n.write("PCBOARD.SYS", n.read("PCBOARD.SYS").substr(0, 60)); },
                 "Not Logged In or Invalid User Number in PCBOARD.SYS! U=2"},
        BadInput{"NoSys", [](Node& n) { std::filesystem::remove(n.path("PCBOARD.SYS")); },
                 "[9,990] Can't open: C:\\PCBOARD.SYS"},
        BadInput{"EmptySys", [](Node& n) { n.write("PCBOARD.SYS", ""); },
                 "Not Logged In or Invalid User Number in PCBOARD.SYS! U=0"},
        BadInput{"NoDat", [](Node& n) { std::filesystem::remove(n.path("PCBOARD.DAT")); },
                 "[108] Can't open: C:\\PCBOARD.DAT"},
        BadInput{"NumberOutOfRange", [](Node& n) { n.set_line("PCBOARD.DAT", 89, "70000"); }, "Range check"},
        BadInput{"UserBeyondTheFile", [](Node& n) { n.patch("PCBOARD.SYS", 23, le16(7)); },
                 "ATTEMPTED READ BEYOND EOF, FN=C:\\USERS N=6 EOF=2"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the BBS's signals ------------------------------------------------------------------

class PcbSignals : public ::testing::TestWithParam<int> {};

TEST_P(PcbSignals, EndTheCallWithTheFilesWrittenAndExitCodeZero) {
    Node node;
    node.plain_config();
    // Logged on a minute ago by the real clock (no faketime: the signal
    // goes to the program itself).
    std::time_t now = std::time(nullptr) - 60;
    std::tm tm {};
    localtime_r(&now, &tm);
    char hhmm[6];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", tm.tm_hour, tm.tm_min);
    std::time_t t = std::time(nullptr);
    std::tm tt {};
    localtime_r(&t, &tt);
    char today[7];
    std::strftime(today, sizeof today, "%y%m%d", &tt);
    node.patch("PCBOARD.SYS", SYS_LOGON_MINUTE, le16(tm.tm_hour * 60 + tm.tm_min));
    node.patch("PCBOARD.SYS", SYS_LOGON_TIME, hhmm);
    std::string sys = node.read("PCBOARD.SYS"), users = node.read("USERS");

    RunOptions o = caller(node, "");
    o.env["NOCD"] = "1";
    Door door(node, o);
    ASSERT_TRUE(door.wait_for("without paging.")) << door.screen();
    ASSERT_TRUE(door.signal(GetParam()));
    ASSERT_EQ(door.wait_exit(), 0) << door.screen();

    EXPECT_EQ(node.read("PCBOARD.SYS"), blanked(sys));
    auto recs = records(node);
    ASSERT_GE(recs.size(), 2u);
    EXPECT_NE(recs[recs.size() - 2].find(") (1) JOHN DOE Off Abnormally"), std::string::npos) << recs.back();
    EXPECT_EQ(recs[recs.size() - 1], STARS);
    std::string record = node.read("USERS").substr(400, 400);
    EXPECT_EQ(record.substr(USR_LAST_TIME_ON, 5), hhmm);
    EXPECT_EQ(record.substr(USR_LAST_DATE_ON, 6), today);
    EXPECT_EQ(node.read("USERS").substr(0, 400), users.substr(0, 400));
}

INSTANTIATE_TEST_SUITE_P(FromTheBbs, PcbSignals, ::testing::Values(SIGHUP, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGHUP ? "Hup" : "Term"); });

}  // namespace
