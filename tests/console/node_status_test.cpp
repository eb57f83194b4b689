// The shared node status file, the node listing, chat requests and the
// answer translation table, on the virtual clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>

#include "console/node_file.h"
#include "console/node_status.h"
#include "console_fixture.h"
#include "display/prompts.h"
#include "input/keys.h"
#include "platform/host/seam.h"
#include "runtime/fio.h"
#include "runtime/local_screen.h"
#include "runtime/util.h"
#include "support/bounded.h"

namespace {

using bc::console_state;
using bc::display_state;
using bc::input_state;
using bc::pcbfiles_state;
namespace fs = std::filesystem;

std::uint16_t word_at(const std::string& s, std::size_t off) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[off]) | (static_cast<unsigned char>(s[off + 1]) << 8));
}

// Another node's door holding a lock on bytes of a file (an open-file
// lock, as the door's), from a child process, until it goes away.
class HeldLock {
public:
    HeldLock(const fs::path& file, off_t start, off_t len) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            int fd = ::open(file.c_str(), O_RDWR);
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            l.l_start = start;
            l.l_len = len;
            char c = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &l) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char c = 0;
        held_ = bct::read_within(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~HeldLock() {
        if (go_ >= 0) ::close(go_);  // the child's read ends
        if (pid_ > 0) bct::wait_child(pid_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool held_ = false;
};

class NodeStatus : public bct::Console {
protected:
    void SetUp() override {
        Console::SetUp();
        bc::PcbState& p = pcbfiles_state();
        p.cfg.multi_node = true;
        node(7);
        bc::savestr(p.cfg.node_status_file, "NODES");
        p.cfg.node_poll_seconds = 30;
        bc::set_sys_text(bc::SYS_FULL_NAME, "JOHN DOE");
    }
    static void node(int n) {
        bc::savestr(pcbfiles_state().cfg.node_text, std::to_string(n));
        bc::savestr(pcbfiles_state().cfg.caller_log_file, "CALLER" + std::to_string(n));
    }
    std::string file() const { return read_file("NODES"); }
    // Node n's record as the file holds it.
    bc::NodeStatusRecord record(int n) const {
        std::string s = file();
        std::uint16_t count = word_at(s, 2);
        bc::NodeStatusRecord r;
        bc::decode_node_record(reinterpret_cast<const std::uint8_t*>(s.data()) + bc::node_record_offset(count, n), r);
        return r;
    }
    bool in_use(int n) const {
        std::string s = file();
        std::uint16_t count = word_at(s, 2);
        return (static_cast<unsigned char>(s[bc::node_in_use_offset(count, n)]) & bc::node_in_use_mask(n)) != 0;
    }
    // Another node's record written as that node's door would have.
    void other_node(int n, char letter, const std::string& name, const std::string& city = "", const std::string& op = "",
                    std::uint16_t request = 0) {
        std::string s = file();
        std::uint16_t count = word_at(s, 2);
        bc::NodeStatusRecord r;
        r.letter = static_cast<std::uint8_t>(letter);
        r.name = name;
        r.city = city;
        r.operation = op;
        r.chat_request = request;
        bc::encode_node_record(r, reinterpret_cast<std::uint8_t*>(s.data()) + bc::node_record_offset(count, n));
        s[bc::node_in_use_offset(count, n)] = static_cast<char>(s[bc::node_in_use_offset(count, n)] | bc::node_in_use_mask(n));
        write_file("NODES", s);
    }
    // A file of `count` records (all free) as another node left it.
    void make_file(std::uint16_t count) {
        std::string s(static_cast<std::size_t>(bc::node_record_offset(count, count + 1)), '\0');
        s[0] = static_cast<char>(145);
        s[2] = static_cast<char>(count & 0xFF);
        s[3] = static_cast<char>(count >> 8);
        s[4] = 104;
        write_file("NODES", s);
    }
    // Sets a file's modification time to `minutes` before the virtual now.
    void touch_minutes_ago(const std::string& name, int minutes) {
        write_file(name, "log\r\n");
        std::tm tm{};
        tm.tm_year = 2026 - 1900;
        tm.tm_mon = 11;
        tm.tm_mday = 22;
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        std::time_t t = std::mktime(&tm) - minutes * 60;
        struct timeval tv[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimes(path(name).c_str(), tv), 0);
    }
    // The screen row that shows `text`.
    std::string row_with(const std::string& text) const {
        for (int r = 1; r <= 25; ++r)
            if (row(r).find(text) != std::string::npos) return row(r);
        return "";
    }
};

TEST_F(NodeStatus, ANewFileIsBuiltForTensOfNodes) {
    bc::set_node_status('C');
    std::string s = file();
    ASSERT_EQ(s.size(), 6u + 4u + 10u * 104u);
    EXPECT_EQ(word_at(s, 0), 145);
    EXPECT_EQ(word_at(s, 2), 10);
    EXPECT_EQ(word_at(s, 4), 104);
    EXPECT_EQ(s.substr(6, 4), std::string("\0\0\x40\0", 4));
    EXPECT_EQ(bc::node_record_offset(10, 7), 634);
    EXPECT_EQ(s[634], 'C');
    EXPECT_EQ(s.substr(634 + 4, 9), std::string("JOHN DOE\0", 9));
    EXPECT_EQ(s.substr(634 + 30, 16), std::string("SPRINGFIELD, IL\0", 16));
    EXPECT_EQ(console_state().current_node_letter, 'C');

    struct { std::uint16_t n, count; } rounding[] = {{1, 10}, {3, 10}, {10, 10}, {11, 20}, {32767, 32770}};
    for (auto c : rounding) EXPECT_EQ(bc::node_count_for(c.n), c.count) << c.n;
}

TEST_F(NodeStatus, NothingHappensOnASingleNodeBoardOrWithoutANodeNumber) {
    pcbfiles_state().cfg.multi_node = false;
    bc::set_node_status('C');
    EXPECT_FALSE(fs::exists(path("NODES")));
    pcbfiles_state().cfg.multi_node = true;
    node(0);
    bc::set_node_status('C');
    EXPECT_FALSE(fs::exists(path("NODES")));
}

TEST_F(NodeStatus, AHigherNodeGrowsTheFileKeepingTheOtherNodes) {
    make_file(10);
    other_node(2, 'P', "JANE SMITH", "AKRON, OH");
    node(11);
    bc::set_node_status('C');
    std::string s = file();
    EXPECT_EQ(word_at(s, 2), 20);
    EXPECT_EQ(s.size(), 6u + 6u + 20u * 104u);
    EXPECT_TRUE(in_use(2));
    EXPECT_TRUE(in_use(11));
    EXPECT_EQ(record(2).name.str(), "JANE SMITH");
    EXPECT_EQ(record(2).letter, 'P');
    EXPECT_EQ(record(11).letter, 'C');
}

TEST_F(NodeStatus, AHeaderThatDoesNotFitIsRebuilt) {
    struct { const char* why; std::string bytes; } cases[] = {
        {"short", std::string("\x91\0\x0A", 3)},
        {"record size", std::string("\x91\0\x0A\0\x64\0", 6) + std::string(4 + 10 * 100, 'x')},
    };
    for (const auto& c : cases) {
        write_file("NODES", c.bytes);
        bc::set_node_status('C');
        std::string s = file();
        EXPECT_EQ(word_at(s, 2), 10) << c.why;
        EXPECT_EQ(word_at(s, 4), 104) << c.why;
        EXPECT_EQ(s.substr(6, 4), std::string("\0\0\x40\0", 4)) << c.why;
        EXPECT_EQ(record(1).letter, 0) << c.why;
        EXPECT_EQ(record(7).letter, 'C') << c.why;
    }
}

TEST_F(NodeStatus, ABlankClearsTheRecordAndOnlyCodeZeroFreesTheNode) {
    make_file(10);
    other_node(7, 'P', "OLD NAME", "OLD CITY", "Getting Help", 3);
    bc::set_node_status(' ');
    EXPECT_EQ(record(7).letter, ' ');
    EXPECT_EQ(record(7).chat_request, 0);
    EXPECT_EQ(record(7).operation.str(), "");
    EXPECT_EQ(record(7).name.str(), "JOHN DOE");
    EXPECT_TRUE(in_use(7));
    bc::set_node_status('\0');
    EXPECT_FALSE(in_use(7));

    // Any other letter keeps the request waiting in the record.
    other_node(7, 'P', "JOHN DOE", "", "", 3);
    bc::set_node_status('C');
    EXPECT_EQ(record(7).chat_request, 3);
}

// The door that keeps its node itself gives the record back at its end:
// not in use, nothing of the caller left in it.
TEST_F(NodeStatus, AClearedRecordIsFreeAndEmpty) {
    make_file(10);
    other_node(3, 'D', "ANN LEE", "PORTLAND");
    bc::set_node_status('C');
    bc::clear_node_status();
    EXPECT_FALSE(in_use(7));
    EXPECT_EQ(file().substr(static_cast<std::size_t>(bc::node_record_offset(10, 7)), 104), std::string(104, '\0'));
    EXPECT_TRUE(in_use(3)) << "the other node's record stays";
    EXPECT_EQ(record(3).name.str(), "ANN LEE");
}

// A node that has just made the file holds its header's lock until it has
// laid the file out: another node starting that moment waits, and keeps
// what the first one wrote.
TEST_F(NodeStatus, AFileJustMadeByAnotherNodeIsNotLaidOutAgain) {
    write_file("NODES", "");
    std::int16_t other = bc::fio_open("NODES", bc::DosAccess::read_write);
    ASSERT_NE(other, -1);
    ASSERT_TRUE(bc::fio_lock(other, 0, bc::NODE_HEADER_SIZE));
    at_ms(100, [this, other] {
        make_file(10);
        other_node(2, 'D', "ANN LEE");
        bc::fio_unlock(other, 0, bc::NODE_HEADER_SIZE);
    });
    bc::set_node_status('D');
    bc::fio_close(other);
    EXPECT_EQ(record(2).name.str(), "ANN LEE");
    EXPECT_TRUE(in_use(2));
    EXPECT_EQ(record(7).letter, 'D');
    EXPECT_TRUE(in_use(7));
}

TEST_F(NodeStatus, HelpBeforeAnyLetterKeepsTheRecordsLetter) {
    make_file(10);
    other_node(7, 'D', "JOHN DOE");
    bc::set_node_operation("Getting Help");
    EXPECT_EQ(record(7).letter, 'D');
    EXPECT_EQ(record(7).operation.str(), "Getting Help");
    EXPECT_TRUE(in_use(7));
}

TEST_F(NodeStatus, TheOperationTextKeepsTheLetter) {
    bc::set_node_status('C');
    bc::set_node_operation("Getting Help");
    EXPECT_EQ(record(7).letter, 'C');
    EXPECT_EQ(record(7).operation.str(), "Getting Help");
}

// The record as other nodes and the board's tools read it, byte by byte:
// letter at 0, chat request at 2, name at 4, city at 30, operation at 55,
// each text padded with zero bytes.
TEST_F(NodeStatus, TheRecordsBytesAreTheBoardsLayout) {
    bc::set_node_status('C');
    bc::set_node_operation("Getting Help");
    std::string s = file();
    ASSERT_EQ(s.size(), 6u + 4u + 10u * 104u);
    std::string want(104, '\0');
    want[0] = 'C';
    want.replace(4, 8, "JOHN DOE");
    want.replace(30, 15, "SPRINGFIELD, IL");
    want.replace(55, 12, "Getting Help");
    EXPECT_EQ(s.substr(6 + 4 + 6 * 104, 104), want);  // node 7
}

// A record another node wrote, made here byte by byte, is read from the
// same places.
TEST_F(NodeStatus, ARecordWrittenByAnotherNodeIsReadFromItsBytes) {
    make_file(10);
    std::string s = file();
    std::string rec(104, '\0');
    rec[0] = 'D';
    rec.replace(4, 9, "MARY REED");
    rec.replace(30, 25, "PORTLAND, OREGON, 97201 U");  // the whole field, up to the operation
    rec.replace(55, 12, "Reading Mail");
    s.replace(6 + 4 + 1 * 104, 104, rec);  // node 2
    s[6 + 2] = '\x02';                      // in use
    write_file("NODES", s);
    bc::show_node_status();
    std::string r = row_with("MARY");
    EXPECT_EQ(r.substr(0, 18), "  2  Reading Mail ") << r;
    EXPECT_NE(r.find("MARY REED - PORTLAND, OREGON, 97201 U"), std::string::npos) << r;
}

// Another node changes the header or its own record under their locks. A
// chat-request check that comes upon such a lock leaves the request for
// its next look, and the listing waits a moment for the lock or passes the
// record by: neither shows the sysop a failed read or stops for the
// 3-second pause of one.
TEST_F(NodeStatus, AChatRequestCheckLeavesWhatAnotherNodeHoldsLockedForLater) {
    write_file("QUOREQ", "Another node asks for you.\r\n");
    make_file(10);
    other_node(9, 'R', "OTHER NODE 9");
    struct Case { const char* what; off_t start; off_t len; } cases[] = {
        {"the header", 0, bc::NODE_HEADER_SIZE},
        {"the asking node's record", bc::node_record_offset(10, 9), bc::NODE_RECORD_SIZE},
    };
    for (const Case& c : cases) {
        other_node(7, 'C', "JOHN DOE", "", "", 9);
        bc::local_clear_screen();
        {
            HeldLock lock(path("NODES"), c.start, c.len);
            ASSERT_TRUE(lock.held()) << c.what;
            bc::delay_ms(31000);  // past the interval of the checks
            std::int64_t t0 = elapsed_ms();
            bc::check_chat_request();
            EXPECT_LT(elapsed_ms() - t0, 1000) << c.what;
            EXPECT_FALSE(shown("DOS error")) << c.what << "\n" << screen();
            EXPECT_EQ(record(7).chat_request, 9) << c.what << ": left for the next look";
        }
        bc::delay_ms(31000);
        bc::check_chat_request();
        EXPECT_TRUE(shown("(OTHER NODE 9) on node (9) wants to CHAT with you!")) << c.what << "\n" << screen();
        EXPECT_EQ(record(7).chat_request, 0) << c.what;
    }
}

TEST_F(NodeStatus, TheListingPassesByARecordAnotherNodeHoldsLocked) {
    make_file(10);
    other_node(2, 'D', "BUSY NODE");
    other_node(3, 'D', "QUIET NODE");
    HeldLock lock(path("NODES"), bc::node_record_offset(10, 2), bc::NODE_RECORD_SIZE);
    ASSERT_TRUE(lock.held());
    std::int64_t t0 = elapsed_ms();
    bc::show_node_status();
    EXPECT_LT(elapsed_ms() - t0, 1000);
    EXPECT_FALSE(shown("DOS error")) << screen();
    EXPECT_NE(row_with("QUIET NODE"), "") << screen();
}

TEST_F(NodeStatus, ABitmapByteHeldByAnotherProcessStaysAndTheRecordIsWritten) {
    make_file(10);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = ::open(path("NODES").c_str(), O_RDWR);
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = bc::node_in_use_offset(10, 7);
        l.l_len = 1;
        char c = ::fcntl(fd, F_OFD_SETLK, &l) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(bct::read_within(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    bc::set_node_status('C');
    char done = 'x';
    ASSERT_EQ(::write(go[1], &done, 1), 1);
    bct::wait_child(child);
    EXPECT_FALSE(in_use(7));
    EXPECT_EQ(record(7).letter, 'C');
    // Once the byte is free again the bit is set.
    bc::set_node_status('C');
    EXPECT_TRUE(in_use(7));
}

TEST_F(NodeStatus, TheListingShowsNodesInUseWithTheirIdleTimes) {
    make_file(10);
    other_node(1, 'A', "ANNE AVAIL", "BOSTON, MA");
    other_node(2, 'P', "JANE SMITH", "AKRON, OH", "", 3);
    other_node(3, 'D', "BOB DOOR", " LEADING BLANK", "Getting Help");
    other_node(4, '\x10', "LOW LETTER");
    other_node(5, 'Y', "FOUR HOURS");
    touch_minutes_ago("CALLER1", 239);
    touch_minutes_ago("CALLER5", 240);
    touch_minutes_ago("CALLER3", -5);  // a clock ahead of ours: no idle time
    bc::show_node_status();
    EXPECT_TRUE(shown("Node         Status         Idle Time         Caller Name and Location"));
    EXPECT_EQ(row_with("ANNE"), "  1 *Available for Chat      239 min  ANNE AVAIL - BOSTON, MA");
    EXPECT_EQ(row_with("JANE"), "  2  Paging the Sysop 3            *  JANE SMITH - AKRON, OH");
    EXPECT_EQ(row_with("BOB"), "  3  Getting Help              0 min  BOB DOOR");
    EXPECT_EQ(row_with("FOUR"), "  5  No caller this node     4 hours  FOUR HOURS");
    EXPECT_FALSE(shown("LOW LETTER"));
    EXPECT_TRUE(shown(" * = Node available for CHAT request."));
}

// The sysop hears why nothing is listed; the caller sees nothing of it.
// The listing only reads: a seek that fails costs that record its line,
// not the call.
TEST_F(NodeStatus, AFailedSeekInTheListingPassesTheRecordBy) {
    make_file(10);
    other_node(1, 'A', "ANNE AVAIL");
    other_node(2, 'P', "JANE SMITH");
    bc::seam_fail(bc::SysCall::Lseek, 0, 4);  // the header and the bitmaps, each a seek and a read
    bc::seam_fail(bc::SysCall::Lseek, EIO);
    EXPECT_EQ(run([] { bc::show_node_status(); }), -1);
    EXPECT_EQ(row_with("ANNE"), "") << screen();
    EXPECT_NE(row_with("JANE"), "") << screen();
}

TEST_F(NodeStatus, NoFileNoListingButAWordToTheSysop) {
    remote_caller();
    capture_output();
    bc::show_node_status();
    EXPECT_FALSE(shown("Node         Status"));
    EXPECT_TRUE(shown("This board has no node status file: NODES")) << screen();
    EXPECT_TRUE(shown("host path " + path("NODES").string())) << screen();
    bc::savestr(pcbfiles_state().cfg.node_status_file, "");
    bc::show_node_status();
    EXPECT_TRUE(shown("This board names no node status file")) << screen();
    EXPECT_EQ(captured(), "") << "nothing on the caller's line";
}

// A four-digit node stands whole; the texts lose their trailing blanks
// before the cut to the field, and only blanks.
TEST_F(NodeStatus, AFourDigitNodeAndTheTextsAsTheFileHoldsThem) {
    make_file(1000);
    other_node(1000, 'D', "BIG NODE");
    bc::show_node_status();
    EXPECT_EQ(row_with("BIG NODE"), "1000  Running a DOOR                *  BIG NODE");

    std::string op = std::string(45, 'a') + "    XYZ";
    bc::set_node_status('C');
    bc::set_node_operation(op);
    std::string rec = file().substr(static_cast<std::size_t>(bc::node_record_offset(1000, 7)), 104);
    EXPECT_EQ(rec.substr(bc::NODE_OPERATION.offset, 49), op.substr(0, 49));
    bc::set_node_operation("Help\x01  ");
    rec = file().substr(static_cast<std::size_t>(bc::node_record_offset(1000, 7)), 104);
    EXPECT_EQ(rec.substr(bc::NODE_OPERATION.offset, 6), std::string("Help\x01\0", 6));
}

TEST_F(NodeStatus, TheIdleTimeNamesEachNodesCallerLog) {
    node(12);
    touch_minutes_ago("CALLER3", 10);
    EXPECT_EQ(bc::node_idle_text(3).str(), "10 min");
    EXPECT_EQ(bc::node_idle_text(4).str(), "*");
}

TEST_F(NodeStatus, ARequestIsAnsweredOnceAndAtTheInterval) {
    write_file("QUOREQ", "Type CHAT to join.\r\n");
    make_file(10);
    other_node(2, 'R', "JANE SMITH");
    other_node(7, 'C', "JOHN DOE", "", "", 2);
    display_state().type_ahead = "abc";
    bc::check_chat_request();
    EXPECT_TRUE(shown("(JANE SMITH) on node (2) wants to CHAT with you!"));
    EXPECT_TRUE(shown("Type CHAT to join."));
    EXPECT_EQ(record(7).chat_request, 0);
    EXPECT_EQ(record(7).name.str(), "JOHN DOE");
    EXPECT_EQ(display_state().line_count, bc::LINES_ABORTED);
    EXPECT_TRUE(display_state().type_ahead.empty());

    // A new request within the interval waits for the next check.
    bc::local_clear_screen();
    other_node(7, 'C', "JOHN DOE", "", "", 2);
    bc::delay_ms(20000);
    bc::check_chat_request();
    EXPECT_FALSE(shown("wants to CHAT"));
    EXPECT_EQ(record(7).chat_request, 2);
    bc::delay_ms(11000);
    bc::check_chat_request();
    EXPECT_TRUE(shown("wants to CHAT"));
    EXPECT_EQ(record(7).chat_request, 0);
}

// A key wait looks at seconds 10, 20 and 40 of its minute.
TEST_F(NodeStatus, AKeyWaitHearsARequest) {
    make_file(10);
    other_node(2, 'R', "JANE SMITH");
    other_node(7, 'C', "JOHN DOE", "", "", 2);
    at_ms(9500, [this] { EXPECT_FALSE(shown("wants to CHAT")) << "not yet"; });
    at_ms(11000, [this] { keys("x"); });
    EXPECT_EQ(bc::get_key(), 11) << "the request aborts what was shown";
    EXPECT_TRUE(shown("(JANE SMITH) on node (2) wants to CHAT with you!"));
}

// "?" at a pause shows the help, and the other nodes see this one getting it.
TEST_F(NodeStatus, HelpAtAPauseIsTheNodesOperation) {
    make_file(10);
    other_node(7, 'C', "JOHN DOE");
    write_file("QUOMORE", "Answer Y or N.\r\n");
    bc::lifecycle_state().mode_letter = 'K';
    bc::set_usr_byte(bc::USR_PAGE_LENGTH, 23);
    display_state().line_count = 24;
    keys("?\r\r");
    EXPECT_FALSE(bc::more_check());
    EXPECT_EQ(record(7).operation.str(), "Getting Help");
}

TEST_F(NodeStatus, NoRequestNoWord) {
    make_file(10);
    other_node(7, 'C', "JOHN DOE");
    bc::check_chat_request();
    EXPECT_FALSE(shown("wants to CHAT"));
    EXPECT_EQ(console_state().last_request_check, 12 * 3600);
}

// ---- the answer translation -------------------------------------------------------

// Each seek of an operation that writes the file fails in turn: nothing
// lands outside this node's own record and in-use bit; and either the door
// ends as a failed write does, or the operation still leaves the file as it
// would have (a seek that only read another node's record failed), or it
// gave up before writing anything (a read for its next look failed), or a
// DOS write failed on its own seek and was reported, not made.
struct NodeWrite {
    const char* name;
    void (*run)();
};

class NodeSeeks : public NodeStatus, public ::testing::WithParamInterface<std::tuple<NodeWrite, int>> {
protected:
    // The failure text of $door.err (its second line).
    std::string fatal_text() const {
        std::string log = bct::fs::exists(path("$door.err")) ? read_file("$door.err") : "";
        std::size_t from = log.find("\r\n");
        if (from == std::string::npos) return {};
        return log.substr(from + 2, log.find("\r\n", from + 2) - from - 2);
    }
};

TEST_P(NodeSeeks, AFailedSeekWritesNothingElsewhere) {
    const NodeWrite& w = std::get<0>(GetParam());
    const int k = std::get<1>(GetParam());
    write_file("QUOREQ", "Type CHAT to join.\r\n");
    make_file(10);
    other_node(3, 'A', "MARY REED", "OAKDALE, CA");
    other_node(7, 'C', "JOHN DOE", "", "", 3);
    const std::string before = file();
    std::uint64_t start = bc::seam_calls(bc::SysCall::Lseek);
    w.run();  // once cleanly, to count its seeks
    std::uint64_t seeks = bc::seam_calls(bc::SysCall::Lseek) - start;
    const std::string clean = file();
    if (static_cast<std::uint64_t>(k) > seeks) GTEST_SKIP() << "the write makes " << seeks << " seeks";
    write_file("NODES", before);
    console_state().last_request_check = -100000;
    bc::local_clear_screen();
    bc::seam_fail(bc::SysCall::Lseek, 0, k - 1);
    bc::seam_fail(bc::SysCall::Lseek, EIO);
    int code = run(w.run);
    bc::seam_clear();

    const std::string after = file();
    ASSERT_EQ(after.size(), before.size());
    const std::size_t rec = static_cast<std::size_t>(bc::node_record_offset(10, 7));
    const std::size_t bit = static_cast<std::size_t>(bc::node_in_use_offset(10, 7));
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i >= rec && i < rec + bc::NODE_RECORD_SIZE) continue;
        int mask = i == bit ? bc::node_in_use_mask(7) : 0;
        EXPECT_EQ(after[i] & ~mask, before[i] & ~mask) << "byte " << i;
    }
    if (code == 99) {
        EXPECT_EQ(fatal_text().rfind(" Error: WRITE FAILURE, FN=NODES AX=65,535 CX=", 0), 0u) << fatal_text();
    } else {
        EXPECT_EQ(code, -1);
        EXPECT_TRUE(after == clean || after == before || screen().find("during [WRITE]") != std::string::npos)
            << screen();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachSeek, NodeSeeks,
    ::testing::Combine(::testing::Values(NodeWrite{"Status", [] { bc::set_node_status('C'); }},
                                         NodeWrite{"Request", [] { bc::check_chat_request(); }}),
                       ::testing::Range(1, 13)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "Seek" + std::to_string(std::get<1>(info.param));
    });

class AnswerTable : public NodeStatus {
protected:
    void SetUp() override {
        NodeStatus::SetUp();
        write_file("QUOXMORE",
                   "; level from to\r\n"
                   "20 G BYE\r\n"
                   "\r\n"
                   "0 H HELP NS\r\n"
                   "0 L LOW;NS\r\n"
                   "0 D DISP-BULL1 MORE\r\n"
                   "0 R DISP-NOFILE\r\n"
                   "0 S DISP-SECRET\r\n"
                   "0 X EXEC-printf '[%s]' > OUT.TXT\r\n"
                   "0 g lower\r\n");
        write_file("BULL1", "Bulletin one.\r\n");
        write_file("SECRET", "Not for you.\r\n");
        bc::savestr(pcbfiles_state().cfg.file_security_list, "FSEC.LST");
        write_file("FSEC.LST", ",SECRET,90,\r\n");
    }
    std::string translated(const std::string& typed) {
        input_state().answer_line = typed;
        display_state().line_count = 1;
        bc::translate_answer("QUOXMORE");
        return input_state().answer_line.str();
    }
};

TEST_F(AnswerTable, EveryForm) {
    struct { int level; const char* typed; const char* after; std::int16_t lines; } cases[] = {
        {20, "G", "BYE", 1},
        {30, "G REST", "BYE REST", 1},
        {10, "G", "G", 1},
        {10, "H", "HELP", bc::LINES_NON_STOP},
        {10, "L", "LOW", 1},  // ";" starts a comment in the table
        {10, "Q", "Q", 1},
        {10, "", "", 1},
        {10, "GG", "GG", 1},
    };
    for (const auto& c : cases) {
        pcbfiles_state().security_level = static_cast<std::int16_t>(c.level);
        EXPECT_EQ(translated(c.typed), c.after) << c.typed << " at " << c.level;
        EXPECT_EQ(display_state().line_count, c.lines) << c.typed;
    }
}

TEST_F(AnswerTable, APromptsAnswerGoesThroughTheTable) {
    keys("G rest\r");
    bc::ask("Question?", "");
    EXPECT_EQ(input_state().answer_line.str(), "BYE REST");
}

TEST_F(AnswerTable, TheLanguageVariantAndNoTable) {
    pcbfiles_state().language = ".SPA";
    write_file("QUOXMORE.SPA", "0 G ADIOS\r\n");
    EXPECT_EQ(translated("G"), "ADIOS");
    pcbfiles_state().language = ".FRE";
    EXPECT_EQ(translated("G"), "BYE");
    fs::remove(path("QUOXMORE"));
    EXPECT_EQ(translated("G"), "G");
}

// Base and language make a name longer than 8.3 ("QUOXMORE1"), which DOS
// reads as the base table.
TEST_F(AnswerTable, ALanguageBeyondTheNamesLengthReadsTheBaseTable) {
    pcbfiles_state().language = "1";
    pcbfiles_state().security_level = 20;
    EXPECT_EQ(translated("G"), "BYE");
}

TEST_F(AnswerTable, DispShowsTheFileAndKeepsTheRest) {
    EXPECT_EQ(run([&] { EXPECT_EQ(translated("D NEXT"), "MORE NEXT"); }), -1);
    EXPECT_TRUE(shown("Bulletin one."));
    EXPECT_EQ(translated("R"), "");
    EXPECT_NE(read_file("CALLER7").find("Rejected DISP request: NOFILE"), std::string::npos);
    keys("\r");
    EXPECT_EQ(translated("S"), "");
    EXPECT_FALSE(shown("Not for you."));
}

TEST_F(AnswerTable, ExecPassesTheCallersWordsAsArguments) {
    EXPECT_EQ(translated("X a;touch P1 $(touch P2) `touch P3` \"q <in >out|x"), "/");
    EXPECT_FALSE(fs::exists(path("P1")) || fs::exists(path("P2")) || fs::exists(path("P3")));
    EXPECT_EQ(read_file("OUT.TXT"), "[a;touch][P1][$(touch][P2)][`touch][P3`][\"q][in][outx]");
}

}  // namespace
