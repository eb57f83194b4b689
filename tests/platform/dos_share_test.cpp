// Byte-range locks and sharing modes between handles and between processes.
#include <cerrno>

#include "platform/dos_fixture.h"
#include "platform/host/seam.h"

namespace bct {
namespace {

using DosShare = DosFixture;

TEST_F(DosShare, LockedRegionExcludesAnotherHandleOfThisProcess) {
    write_file("users", std::string(100, 'u'));
    int a = open("USERS", 0x42);
    int b = open("USERS", 0x42);
    ASSERT_EQ(lock(a, 10, 10), 0);

    char buf[8] = {};
    EXPECT_EQ(seek(b, 15, 0), 15);
    EXPECT_EQ(read(b, buf, 2), -5);
    EXPECT_EQ(seek(b, 5, 0), 5);
    EXPECT_EQ(read(b, buf, 6), -5);  // reaches into the region
    EXPECT_EQ(seek(b, 5, 0), 5);
    EXPECT_EQ(read(b, buf, 5), 5);   // ends just before it
    EXPECT_EQ(seek(b, 19, 0), 19);
    EXPECT_EQ(write(b, "x"), -5);
    EXPECT_EQ(seek(b, 20, 0), 20);
    EXPECT_EQ(write(b, "x"), 1);
    EXPECT_EQ(lock(b, 0, 11), -33);
    EXPECT_EQ(lock(b, 19, 1), -33);
    EXPECT_EQ(lock(b, 20, 5), 0);
    EXPECT_EQ(lock(b, 10, 10, true), -33);  // not b's lock

    // The owner reads and writes its own region.
    EXPECT_EQ(seek(a, 12, 0), 12);
    EXPECT_EQ(read(a, buf, 4), 4);
    EXPECT_EQ(write(a, "AA"), 2);

    EXPECT_EQ(lock(a, 10, 10, true), 0);
    EXPECT_EQ(lock(a, 10, 10, true), -33);  // already unlocked
    EXPECT_EQ(seek(b, 15, 0), 15);
    EXPECT_EQ(read(b, buf, 2), 2);
}

TEST_F(DosShare, OneHandleCannotLockOverItsOwnLock) {
    write_file("f", std::string(50, 'f'));
    int a = open("F", 0x42);
    ASSERT_EQ(lock(a, 0, 10), 0);
    EXPECT_EQ(lock(a, 5, 10), -33);
    EXPECT_EQ(lock(a, 0, 10), -33);
    EXPECT_EQ(lock(a, 10, 10), 0);
    EXPECT_EQ(lock(a, 0, 5, true), -33);  // an unlock names the region as locked
    EXPECT_EQ(lock(a, 0, 10, true), 0);
}

TEST_F(DosShare, ClosingAHandleReleasesItsLocks) {
    write_file("f", std::string(50, 'f'));
    int a = open("F", 0x42);
    int b = open("F", 0x42);
    ASSERT_EQ(lock(a, 0, 10), 0);
    EXPECT_EQ(lock(b, 0, 10), -33);
    close(a);
    EXPECT_EQ(lock(b, 0, 10), 0);
}

TEST_F(DosShare, LockWithoutHostLockingIsInvalidFunction) {
    write_file("f", "x");
    int a = open("F", 0x42);
    bc::seam_fail(bc::SysCall::Fcntl, ENOLCK);
    EXPECT_EQ(lock(a, 0, 1), -1);
    EXPECT_EQ(lock(a, 0, 1, true), -33);  // nothing was locked
}

TEST_F(DosShare, RegionLockedByAnotherProcessRefusesReadAndLock) {
    write_file("nodes", std::string(64, 'n'));
    Child c = spawn([](const ChildSide& s) {
        int h = DosFixture::open("NODES", 0x42);
        if (h < 0 || DosFixture::lock(h, 8, 8) != 0) return 1;
        s.say('L');
        s.hear();
        DosFixture::lock(h, 8, 8, true);
        s.say('U');
        s.hear();
        return 0;
    });
    ASSERT_EQ(c.wait_for(), 'L');
    int h = open("NODES", 0x42);
    char buf[4] = {};
    EXPECT_EQ(seek(h, 10, 0), 10);
    EXPECT_EQ(read(h, buf, 2), -5);
    EXPECT_EQ(lock(h, 12, 1), -33);
    EXPECT_EQ(seek(h, 0, 0), 0);
    EXPECT_EQ(read(h, buf, 4), 4);  // outside the region
    c.tell('u');
    ASSERT_EQ(c.wait_for(), 'U');
    EXPECT_EQ(seek(h, 10, 0), 10);
    EXPECT_EQ(read(h, buf, 2), 2);
    EXPECT_EQ(lock(h, 12, 1), 0);
    c.tell('q');
    EXPECT_EQ(c.finish(), 0);
}

TEST_F(DosShare, DenyModesOfAnotherProcessGiveSharingViolation) {
    write_file("pcboard.sys", "data");
    Child c = spawn([](const ChildSide& s) {
        int h = DosFixture::open("PCBOARD.SYS", 0x12);  // read-write, deny all
        if (h < 0) return 1;
        s.say('O');
        s.hear();
        DosFixture::close(h);
        s.say('C');
        s.hear();
        return 0;
    });
    ASSERT_EQ(c.wait_for(), 'O');
    EXPECT_EQ(open("PCBOARD.SYS", 0x42), -32);
    EXPECT_EQ(open("PCBOARD.SYS", 0x40), -32);
    EXPECT_EQ(open("PCBOARD.SYS", 0x00), -32);  // compatibility mode too
    c.tell('c');
    ASSERT_EQ(c.wait_for(), 'C');
    int h = open("PCBOARD.SYS", 0x42);
    EXPECT_GE(h, 5);
    c.tell('q');
    EXPECT_EQ(c.finish(), 0);
}

TEST_F(DosShare, SharingModesBetweenHandles) {
    write_file("f", "x");
    struct Case {
        std::uint8_t first, second;
        bool allowed;
    };
    // AL: bits 0-2 access (0 read, 1 write, 2 both), bits 4-6 sharing
    // (1 deny all, 2 deny write, 3 deny read, 4 deny none).
    const Case cases[] = {
        {0x40, 0x42, true},  {0x42, 0x42, true},
        {0x20, 0x40, true},  {0x20, 0x41, false}, {0x20, 0x42, false},
        {0x30, 0x41, true},  {0x30, 0x40, false},
        {0x10, 0x40, false}, {0x10, 0x41, false},
        {0x40, 0x20, true},  {0x41, 0x20, false}, {0x40, 0x30, false},
        {0x41, 0x30, true},  {0x40, 0x10, false},
        {0x20, 0x20, true},  {0x22, 0x20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "first " << int(c.first) << " second " << int(c.second));
        int a = open("F", c.first);
        ASSERT_GE(a, 5);
        int b = open("F", c.second);
        if (c.allowed) {
            EXPECT_GE(b, 5);
            close(b);
        } else {
            EXPECT_EQ(b, -32);
        }
        close(a);
    }
}

TEST_F(DosShare, CreateIsRefusedWhileAnotherHandleDeniesWriting) {
    write_file("f", "keep");
    int a = open("F", 0x20);  // read, deny write
    ASSERT_GE(a, 5);
    EXPECT_EQ(create("F"), -32);
    EXPECT_EQ(read_file("f"), "keep");  // not truncated
}

}  // namespace
}  // namespace bct
