// The page log's file: its lines as JSON from the door's CP437, appended
// whole under the lock by doors that run at once, cut to its last lines
// in a file that keeps what the sysop gave the old one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "platform/host/page_log.h"
#include "platform/host/seam.h"
#include "support/bounded.h"
#include "support/fresh_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace bc;
namespace fs = std::filesystem;

class PageLog : public bct::FreshPlatform {
protected:
    std::string append(const std::string& line) {
        std::string why, cut_why;
        EXPECT_TRUE(page_log_append(log_, line, why, cut_why)) << why;
        EXPECT_EQ(cut_why, "");
        return why;
    }
    std::size_t lines() const {
        std::string all = tmp_.read("PAGES.LOG");
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n'));
    }
    bct::TempDir tmp_{"pagelog"};
    std::string log_ = tmp_.path("PAGES.LOG").string();
};

struct Escape {
    const char* cp437;
    const char* json;  // the reason's value as written
    const char* back;  // as read back, UTF-8
};

class Escapes : public PageLog, public ::testing::WithParamInterface<Escape> {};

TEST_P(Escapes, TheReasonIsUtf8WithControlBytesEscaped) {
    PageLogEntry e;
    e.event = "page";
    e.reason = GetParam().cp437;
    std::string line = page_log_line(e);
    EXPECT_NE(line.find(std::string("\"reason\":\"") + GetParam().json + "\","), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    PageLogEntry back;
    ASSERT_TRUE(page_log_parse(line, back)) << line;
    EXPECT_EQ(back.reason, GetParam().back);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Escapes,
    ::testing::Values(Escape{"plain text", "plain text", "plain text"},
                      Escape{"\"quoted\" \\ back", "\\\"quoted\\\" \\\\ back", "\"quoted\" \\ back"},
                      Escape{"a\x01" "b\x1b[2J", "a\\u0001b\\u001b[2J", "a\x01" "b\x1b[2J"},
                      Escape{"cr\rlf\ntab\t", "cr\\rlf\\ntab\\t", "cr\rlf\ntab\t"},
                      Escape{"del\x7f", "del\\u007f", "del\x7f"},
                      Escape{"M\x81nchen \xDB\xB0", "M\u00fcnchen \u2588\u2591", "M\u00fcnchen \u2588\u2591"},
                      Escape{"$(touch /x); 'q' ;", "$(touch /x); 'q' ;", "$(touch /x); 'q' ;"}));

TEST_F(PageLog, OnlyOurLinesAreRead) {
    PageLogEntry e;
    for (const char* bad : {"", "not json", "{\"event\":\"page\"", "{}", "{\"event\":\"page\",}", "{\"event\":\"pa\x01ge\"}",
                            "{\"event\":\"page\"} trailing", "{\"event\":\"\\ud800\"}"})
        EXPECT_FALSE(page_log_parse(bad, e)) << bad;
    // Spaces, and keys a later door may add, are no matter.
    ASSERT_TRUE(page_log_parse(" { \"node\" : 12 , \"event\" : \"missed\", \"later\": 1.5e3, \"how\": null }", e));
    EXPECT_EQ(e.node, 12);
    EXPECT_EQ(e.event, "missed");
    EXPECT_EQ(e.how, "");
    ASSERT_TRUE(page_log_parse("{\"event\":\"answered\",\"how\":\"seat\",\"user\":\"ann\",\"caller\":\"\\u263a\"}", e));
    EXPECT_EQ(e.user, "ann");
    EXPECT_EQ(e.caller, "\u263a");
}

// A line cut short before (a full disk, a kill) is ended, so that ours
// stands whole on a line of its own.
TEST_F(PageLog, LinesAreAppendedWhole) {
    append("{\"event\":\"page\"}");
    tmp_.write("PAGES.LOG", tmp_.read("PAGES.LOG") + "{\"event\":\"ans");
    append("{\"event\":\"missed\"}");
    EXPECT_EQ(tmp_.read("PAGES.LOG"), "{\"event\":\"page\"}\n{\"event\":\"ans\n{\"event\":\"missed\"}\n");
}

// A disk that fills in the middle of a line: what went in of it comes out.
TEST_F(PageLog, AFullDiskLeavesNoPartOfTheLine) {
    append("{\"event\":\"page\"}");
    seam_short_write(5);
    seam_fail(SysCall::Write, ENOSPC);
    std::string why, cut_why;
    EXPECT_FALSE(page_log_append(log_, "{\"event\":\"answered\",\"how\":\"keyboard\"}", why, cut_why));
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_EQ(tmp_.read("PAGES.LOG"), "{\"event\":\"page\"}\n");
}

// Past its last PAGE_LOG_LINES lines the oldest go; the file replaced
// keeps its mode and group, and a symbolic link to it stays one.
TEST_F(PageLog, TheLogKeepsItsLastLinesAndWhatTheSysopGaveIt) {
    fs::create_directories(tmp_.path("real"));
    std::string all;
    for (std::size_t i = 0; i < PAGE_LOG_LINES; ++i) all += "{\"node\":" + std::to_string(i) + ",\"event\":\"page\"}\n";
    tmp_.write("real/pages.json", all);
    ASSERT_EQ(::chmod(tmp_.path("real/pages.json").c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(tmp_.path("real/pages.json").c_str(), &before), 0);
    fs::create_symlink("real/pages.json", log_);

    append("{\"node\":10000,\"event\":\"missed\"}");
    EXPECT_TRUE(fs::is_symlink(log_));
    struct stat after {};
    ASSERT_EQ(::stat(log_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_uid, before.st_uid);
    std::string now = tmp_.read("real/pages.json");
    EXPECT_EQ(static_cast<std::size_t>(std::count(now.begin(), now.end(), '\n')), PAGE_LOG_LINES);
    EXPECT_EQ(now.substr(0, now.find('\n')), "{\"node\":1,\"event\":\"page\"}");
    EXPECT_EQ(now.substr(now.size() - 32), "{\"node\":10000,\"event\":\"missed\"}\n");
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path("real")), fs::directory_iterator()), 1);
}

// Another door holds the lock while it cuts the log: the line waits, then
// goes into the file that now has the name, not the one cut away.
TEST_F(PageLog, ALineWaitsForTheLockAndGoesIntoTheFileOfNow) {
    append("{\"event\":\"page\"}");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t other = ::fork();
    if (other == 0) {
        int fd = ::open(log_.c_str(), O_RDWR);
        ::flock(fd, LOCK_EX);
        ssize_t ignored = ::write(ready[1], "x", 1);
        (void)ignored;
        ::usleep(300 * 1000);
        std::string fresh = log_ + ".new";
        int n = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ignored = ::write(n, "{\"event\":\"cut\"}\n", 16);
        ::close(n);
        // From here the line can come in: after the cut, or once the lock
        // goes (with the process).
        timespec released{};
        ::clock_gettime(CLOCK_MONOTONIC, &released);
        ::rename(fresh.c_str(), log_.c_str());
        ignored = ::write(ready[1], &released, sizeof released);
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(bct::read_within(ready[0], &c, 1), 1);
    append("{\"event\":\"missed\"}");
    timespec appended{}, released{};
    ::clock_gettime(CLOCK_MONOTONIC, &appended);
    ASSERT_EQ(bct::read_within(ready[0], &released, sizeof released), static_cast<ssize_t>(sizeof released));
    EXPECT_GT(appended.tv_sec * 1000000000LL + appended.tv_nsec, released.tv_sec * 1000000000LL + released.tv_nsec)
        << "the line did not wait for the lock";
    EXPECT_EQ(bct::wait_child(other), 0);
    EXPECT_EQ(tmp_.read("PAGES.LOG"), "{\"event\":\"cut\"}\n{\"event\":\"missed\"}\n");
    ::close(ready[0]);
    ::close(ready[1]);
}

// A lock that is never given up, or a name that is no plain file, costs
// the door a bounded wait and a reason, never the call.
TEST_F(PageLog, ALockHeldForeverOrAFifoIsABoundedRefusal) {
    append("{\"event\":\"page\"}");
    int fd = ::open(log_.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        ::pause();
        ::_exit(0);
    }
    ::close(fd);  // the child's copy still holds it
    std::string why, cut_why;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(page_log_append(log_, "{\"event\":\"missed\"}", why, cut_why));
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(PAGE_LOG_LOCK_MS - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(PAGE_LOG_LOCK_MS + 2000));
    EXPECT_EQ(why, "another process holds its lock");
    ::kill(holder, SIGKILL);
    bct::wait_child(holder);

    std::string fifo = tmp_.path("FIFO.LOG").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(page_log_append(fifo, "{\"event\":\"page\"}", why, cut_why));
    EXPECT_EQ(why, "not a plain file");
}

}  // namespace
