// Files by handle: names and drives, errors, access, seeks, writes.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>

#include "platform/host/seam.h"
#include "platform/platform_state.h"
#include "platform/dos_fixture.h"

namespace bct {
namespace {

using DosFiles = DosFixture;

TEST_F(DosFiles, MixedCaseHostNamesAreFoundThroughUpperCaseDosPaths) {
    write_file("Pcb/Main/Users.Dat", "record");
    for (const char* name : {"PCB\\MAIN\\USERS.DAT", "pcb/main/users.dat", "Pcb\\mAiN/UsErS.dAt",
                             ".\\PCB\\.\\MAIN\\..\\MAIN\\USERS.DAT"}) {
        SCOPED_TRACE(name);
        int h = open(name, 0x40);
        ASSERT_GE(h, 5);
        EXPECT_EQ(read_all(h), "record");
        close(h);
    }
}

// The folders on a path's way are looked up once for the run; the file at
// its end is looked for every time (another node may have made it), and a
// folder kept that has gone since is looked up afresh.
TEST_F(DosFiles, FoldersAreKeptForTheRunAndLookedUpAgainWhenTheyMove) {
    write_file("Pcb/Gen/Main.Dat", "first");
    EXPECT_EQ(content("PCB\\GEN\\MAIN.DAT"), "first");
    // Again: of the three folders read for the first open, only the one the
    // file's name is looked up in (its case differs) is read again.
    auto scans = bc::seam_calls(bc::SysCall::Opendir);
    EXPECT_EQ(content("PCB\\GEN\\MAIN.DAT"), "first");
    EXPECT_EQ(bc::seam_calls(bc::SysCall::Opendir), scans + 1);

    EXPECT_EQ(content("PCB\\GEN\\NEW.DAT"), "error 2");
    write_file("Pcb/Gen/New.Dat", "made by another node");
    EXPECT_EQ(content("PCB\\GEN\\NEW.DAT"), "made by another node");

    fs::rename(path("Pcb/Gen"), path("Pcb/gen"));  // the sysop renamed the folder
    EXPECT_EQ(content("PCB\\GEN\\MAIN.DAT"), "first");
    fs::rename(path("Pcb"), path("Old"));
    write_file("pcb/gen/main.dat", "second");
    EXPECT_EQ(content("PCB\\GEN\\MAIN.DAT"), "second");
    fs::remove_all(path("pcb"));
    EXPECT_EQ(content("PCB\\GEN\\MAIN.DAT"), "error 3");  // the path is not there at all
}

// A name not there as given is looked for in the folder's listing, which is
// read again only when the folder changed since; a folder changed just now
// is read for every such name (a change within the same timestamp tick
// would not show in its times).
TEST_F(DosFiles, FolderListingsAreReadAgainWhenAnotherProcessChangesTheFolder) {
    struct statfs fsinfo {};
    ASSERT_EQ(::statfs(dir_.c_str(), &fsinfo), 0);
    switch (static_cast<unsigned long>(fsinfo.f_type)) {
    case 0xEF53: case 0x01021994: case 0x58465342: case 0x9123683E: case 0x794C7630: break;
    default: GTEST_SKIP() << "listings are kept on local filesystems only";
    }
    auto scans = [] { return bc::seam_calls(bc::SysCall::Opendir); };
    auto settle = [] { ::usleep(120 * 1000); };
    auto elsewhere = [&](const std::function<void()>& change) {
        Child c = spawn([&](ChildSide) {
            change();
            return 0;
        });
        EXPECT_EQ(wait_child(c.pid), 0);
    };
    mkdir("Node");
    write_file("Node/Users", "users");

    // Just changed: read for every miss. Only misses within the guard after
    // the change show it; a run the machine held up longer is made again.
    EXPECT_EQ(content("NODE\\USERS"), "users");
    auto age_ms = [&] {
        struct stat st {};
        timespec now{};
        ::stat(path("Node").c_str(), &st);
        ::clock_gettime(CLOCK_REALTIME, &now);
        return (now.tv_sec - st.st_ctim.tv_sec) * 1000 + (now.tv_nsec - st.st_ctim.tv_nsec) / 1000000;
    };
    bool within_guard = false;
    for (int run = 0; run < 5 && !within_guard; ++run) {
        write_file("Node/Stir", "");  // the folder changes now
        fs::remove(path("Node/Stir"));
        auto before = scans();
        EXPECT_EQ(content("NODE\\CALLER1"), "error 2");
        EXPECT_EQ(content("NODE\\CALLER1"), "error 2");
        auto reads = scans() - before;
        if (age_ms() >= 40) continue;
        within_guard = true;
        EXPECT_EQ(reads, 2u);
    }
    EXPECT_TRUE(within_guard) << "no two misses came within 40 ms of a change";

    settle();
    EXPECT_EQ(content("NODE\\CALLER1"), "error 2");
    auto before = scans();
    EXPECT_EQ(content("NODE\\CALLER1"), "error 2");
    EXPECT_EQ(content("NODE\\USERS"), "users");
    EXPECT_EQ(scans(), before);

    struct Case {
        const char* what;
        std::function<void()> change;
        const char* name;
        std::string expect;
    };
    const Case cases[] = {
        {"made", [&] { write_file("Node/Caller1", "log"); }, "NODE\\CALLER1", "log"},
        {"removed", [&] { fs::remove(path("Node/Caller1")); }, "NODE\\CALLER1", "error 2"},
        {"renamed", [&] { fs::rename(path("Node/Users"), path("Node/Users.Old")); }, "NODE\\USERS", "error 2"},
        {"renamed back", [&] { fs::rename(path("Node/Users.Old"), path("Node/uSERS")); }, "NODE\\USERS", "users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settle();
        content(c.name);  // the listing kept
        elsewhere(c.change);
        EXPECT_EQ(content(c.name), c.expect);
    }

    // The door's own changes.
    settle();
    EXPECT_EQ(content("NODE\\MINE.TXT"), "error 2");
    int h = create("NODE\\Mine.Txt");
    ASSERT_GE(h, 5);
    close(h);
    EXPECT_EQ(content("NODE\\MINE.TXT"), "");
    settle();
    content("NODE\\MINE.TXT");
    bc::Regs r;
    r.ax = 0x4100;
    const char* gone = "NODE\\MINE.TXT";
    bc::set_ds_dx(r, gone);
    bc::msdos(r);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(content("NODE\\MINE.TXT"), "error 2");
}

TEST_F(DosFiles, NewFileKeepsItsGivenNameInTheExistingFolder) {
    mkdir("Pcb");
    int h = create("PCB\\NewFile.TXT");
    ASSERT_GE(h, 5);
    close(h);
    EXPECT_TRUE(fs::exists(path("Pcb/NewFile.TXT")));
    EXPECT_FALSE(fs::exists(path("PCB")));
}

TEST_F(DosFiles, CaseOnlyDifferencesResolveDeterministically) {
    write_file("Foo", "mixed");
    write_file("FOO", "upper");
    write_file("foo", "lower");
    EXPECT_EQ(content("Foo"), "mixed");  // an exact match wins
    EXPECT_EQ(content("foo"), "lower");
    EXPECT_EQ(content("fOO"), "upper");  // else the byte-wise smallest: FOO < Foo < foo
}

TEST_F(DosFiles, CreateOverAnExistingFileOfAnotherCaseTruncatesThatFile) {
    write_file("Caller.Log", "old content");
    int h = create("CALLER.LOG");
    ASSERT_GE(h, 5);
    write(h, "new");
    close(h);
    EXPECT_EQ(read_file("Caller.Log"), "new");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir_)) entries += e.path().filename() != "" ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

// 5Bh makes a file only where there is none: one of two doors that make
// a shared file at once is told, and the other's content stays.
TEST_F(DosFiles, CreateNewRefusesAFileThatIsThereInAnyCase) {
    auto create_new = [](const std::string& name) {
        bc::Regs r;
        r.ax = 0x5B00;
        bc::set_ds_dx(r, name.c_str());
        bc::msdos(r);
        return result(r);
    };
    int h = create_new("NODESTAT");
    ASSERT_GE(h, 5);
    write(h, "first");
    EXPECT_EQ(create_new("NODESTAT"), -80) << "while it is open";
    close(h);
    EXPECT_EQ(create_new("nodestat"), -80);
    EXPECT_EQ(read_file("NODESTAT"), "first");
    EXPECT_EQ(create_new("NOFOLDER\\NODESTAT"), -3);
}

TEST_F(DosFiles, DriveLetterMapsToItsHostFolderAndDotDotStopsAtItsRoot) {
    mkdir("ddrive/Node1");
    write_file("ddrive/Node1/Pcboard.Sys", "sys");
    write_file("secret.txt", "outside the drive");
    bc::host_env_put("BELLCOTE_DRIVE_D", path("ddrive").string());

    int h = open("D:\\NODE1\\PCBOARD.SYS", 0x40);
    ASSERT_GE(h, 5);
    EXPECT_EQ(read_all(h), "sys");
    close(h);
    h = open("d:/node1/pcboard.sys", 0x40);
    EXPECT_GE(h, 5);
    close(h);
    EXPECT_EQ(open("D:\\..\\SECRET.TXT", 0x40), -2);
    EXPECT_EQ(open("D:\\NODE1\\..\\..\\..\\SECRET.TXT", 0x40), -2);
}

TEST_F(DosFiles, UnmappedDriveLetterIsDroppedAndTheHostRootTaken) {
    write_file("sub/x.txt", "abc");
    std::string dos = "Q:" + path("sub/x.txt").string();
    int h = open(dos, 0x40);
    ASSERT_GE(h, 5);
    EXPECT_EQ(read_all(h), "abc");
    close(h);
}

TEST_F(DosFiles, MissingFileIsTwoMissingFolderIsThree) {
    write_file("dir/file.txt", "x");
    struct Case { const char* name; int open_result; };
    const Case cases[] = {
        {"NOPE.TXT", -2},
        {"DIR\\NOPE.TXT", -2},
        {"NODIR\\FILE.TXT", -3},
        {"DIR\\FILE.TXT\\X", -3},  // a file on the way is no folder
        {"D*R\\FILE.TXT", -3},
        {"DIR\\*.TXT", -2},
        {"DIR", -5},  // a folder is no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open(c.name, 0x40), c.open_result);
    }
    EXPECT_EQ(create("NODIR\\NEW.TXT"), -3);
    EXPECT_EQ(create("DIR"), -5);
    EXPECT_EQ(del("NOPE.TXT"), -2);
    EXPECT_EQ(del("NODIR\\FILE.TXT"), -3);
    EXPECT_EQ(del("DIR"), -5);
}

TEST_F(DosFiles, HandlesStartAtFiveAndRunOutAtTwenty) {
    write_file("f.txt", "x");
    std::vector<int> hs;
    for (int i = 0; i < 15; ++i) hs.push_back(open("F.TXT", 0x40));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(hs[i], 5 + i);
    EXPECT_EQ(open("F.TXT", 0x40), -4);
    EXPECT_EQ(create("G.TXT"), -4);
    EXPECT_EQ(close(9), 0);
    EXPECT_EQ(open("F.TXT", 0x40), 9);  // the freed handle comes back
    EXPECT_EQ(close(20), -6);
    EXPECT_EQ(close(19), 0);
    EXPECT_EQ(close(19), -6);
    char b[4] = {};
    EXPECT_EQ(read(19, b, 4), -6);
    EXPECT_EQ(write(19, "x"), -6);
}

TEST_F(DosFiles, InvalidAccessAndSharingCodesAreRefused) {
    write_file("f.txt", "x");
    EXPECT_EQ(open("F.TXT", 0x03), -12);
    EXPECT_EQ(open("F.TXT", 0x50), -12);
}

TEST_F(DosFiles, AccessModeIsEnforcedOnTheHandle) {
    write_file("f.txt", "hello");
    int ro = open("F.TXT", 0x40);
    int wo = open("F.TXT", 0x41);
    int rw = open("F.TXT", 0x42);
    EXPECT_EQ(write(ro, "x"), -5);
    char b[8] = {};
    EXPECT_EQ(read(wo, b, 8), -5);
    EXPECT_EQ(write(wo, "J"), 1);
    EXPECT_EQ(read_all(rw), "Jello");
    EXPECT_EQ(read_all(ro), "Jello");
}

TEST_F(DosFiles, HostPermissionRefusalIsAccessDenied) {
    write_file("f.txt", "x");
    // Both the read-write open and the fallback are refused.
    bc::seam_fail(bc::SysCall::Open, EACCES, 2);
    EXPECT_EQ(open("F.TXT", 0x40), -5);
    bc::seam_fail(bc::SysCall::Open, EROFS, 1);
    EXPECT_EQ(create("NEW.TXT"), -5);
    // Read access survives a host file that only opens read-only.
    bc::seam_fail(bc::SysCall::Open, EACCES, 1);
    int h = open("F.TXT", 0x40);
    ASSERT_GE(h, 5);
    EXPECT_EQ(read_all(h), "x");
    EXPECT_EQ(write(h, "y"), -5);
}

TEST_F(DosFiles, SeekMethodsAndSignedOffsets) {
    write_file("s.dat", std::string(100000, 'a'));
    int h = open("S.DAT", 0x42);
    EXPECT_EQ(seek(h, 70000, 0), 70000);
    EXPECT_EQ(seek(h, -10, 1), 69990);
    EXPECT_EQ(seek(h, -10, 2), 99990);
    EXPECT_EQ(seek(h, 0, 2), 100000);
    EXPECT_EQ(seek(h, 5, 1), 100005);
    EXPECT_EQ(seek(h, -1, 0), 0xFFFFFFFFLL);  // from the start the offset is unsigned
    EXPECT_EQ(seek(h, 0, 3), -1);
    EXPECT_EQ(seek(h, -200000, 2), -25);
}

TEST_F(DosFiles, ReadStopsAtTheEndAndWriteOfNothingSetsTheSize) {
    write_file("r.dat", "0123456789");
    int h = open("R.DAT", 0x42);
    char b[8] = {};
    EXPECT_EQ(read(h, b, 8), 8);
    EXPECT_EQ(read(h, b, 8), 2);
    EXPECT_EQ(read(h, b, 8), 0);
    EXPECT_EQ(seek(h, 4, 0), 4);
    EXPECT_EQ(write(h, ""), 0);
    EXPECT_EQ(read_file("r.dat"), "0123");
    EXPECT_EQ(seek(h, 6, 0), 6);
    EXPECT_EQ(write(h, ""), 0);
    EXPECT_EQ(read_file("r.dat"), std::string("0123\0\0", 6));
}

TEST_F(DosFiles, FullDiskGivesAShortCountWithoutAnError) {
    int h = create("FULL.DAT");
    bc::seam_short_write(40);
    bc::seam_fail(bc::SysCall::Write, ENOSPC);
    bc::Regs r;
    std::string data(100, 'z');
    r.ax = 0x4000;
    r.bx = static_cast<std::uint16_t>(h);
    r.cx = 100;
    bc::set_ds_dx(r, data.data());
    bc::msdos(r);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 40);
    EXPECT_EQ(fs::file_size(path("FULL.DAT")), 40u);
    // Nothing at all fits: a count of 0, still no error.
    bc::seam_fail(bc::SysCall::Write, ENOSPC);
    EXPECT_EQ(write(h, "abc"), 0);
    // A short host write alone is no disk full: DOS writes the rest.
    bc::seam_short_write(1);
    EXPECT_EQ(write(h, "abc"), 3);
    EXPECT_EQ(fs::file_size(path("FULL.DAT")), 43u);
}

TEST_F(DosFiles, HostErrorsAndInterruptionsOnReadAndWrite) {
    write_file("e.dat", "abcdef");
    int h = open("E.DAT", 0x42);
    char b[8] = {};
    // An interruption is retried inside the host call.
    auto before = bc::seam_calls(bc::SysCall::Read);
    bc::seam_fail(bc::SysCall::Read, EINTR, 2);
    EXPECT_EQ(read(h, b, 3), 3);
    EXPECT_EQ(bc::seam_calls(bc::SysCall::Read) - before, 3u);
    bc::seam_fail(bc::SysCall::Write, EINTR);
    EXPECT_EQ(write(h, "XY"), 2);
    // A locked-out read is access denied; other host failures are reported.
    bc::seam_fail(bc::SysCall::Read, EAGAIN);
    EXPECT_EQ(read(h, b, 1), -5);
    bc::seam_fail(bc::SysCall::Write, EIO);
    EXPECT_EQ(write(h, "Q"), -31);
    EXPECT_EQ(read_file("e.dat"), "abcXYf");
}

// What the host said of a failed call stays until the next DOS call, with
// the host file it was about: for telling the sysop why.
TEST_F(DosFiles, AFailedCallKeepsTheHostsReasonUntilTheNextCall) {
    write_file("f.dat", "abc");
    const std::string host = (fs::canonical(path("")) / "f.dat").string();
    int h = open("F.DAT", 0x42);
    ASSERT_GE(h, 5);
    struct Case {
        bc::SysCall call;
        int err;
        std::function<int()> op;
        const char* reason;
    } cases[] = {
        {bc::SysCall::Write, ENOSPC, [&] { return write(h, "xyz"); }, "no space left on device"},
        {bc::SysCall::Write, EIO, [&] { return write(h, "xyz"); }, "input/output error"},
        {bc::SysCall::Lseek, EIO, [&] { return static_cast<int>(seek(h, 0, 0)); }, "input/output error"},
        {bc::SysCall::Open, EROFS, [] { return create("F.DAT"); }, "read-only file system"},
    };
    for (const Case& c : cases) {
        bc::seam_fail(c.call, c.err);
        c.op();
        bc::HostFault f = bc::dos_host_fault();
        EXPECT_EQ(f.reason, c.reason);
        EXPECT_EQ(f.path, host) << c.reason;
        EXPECT_EQ(seek(h, 0, 2), 3);  // a call that works forgets it
        EXPECT_EQ(bc::dos_host_fault().reason, "");
    }
    // DOS's own refusals are no host failure.
    EXPECT_EQ(open("NONE.DAT", 0x40), -2);
    EXPECT_EQ(bc::dos_host_fault().reason, "");
}

TEST_F(DosFiles, RenameMovesRefusesAnExistingTargetAndChangesCase) {
    mkdir("Sub");
    write_file("a.txt", "A");
    write_file("b.txt", "B");
    bc::Regs r;
    auto rename = [&](const std::string& from, const std::string& to) {
        r = bc::Regs{};
        r.ax = 0x5600;
        bc::set_ds_dx(r, from.c_str());
        bc::set_es_di(r, to.c_str());
        bc::msdos(r);
        return status(r);
    };
    EXPECT_EQ(rename("A.TXT", "B.TXT"), -5);
    EXPECT_EQ(rename("NONE.TXT", "C.TXT"), -2);
    EXPECT_EQ(rename("A.TXT", "NODIR\\C.TXT"), -3);
    EXPECT_EQ(rename("A.TXT", "SUB\\C.TXT"), 0);
    EXPECT_EQ(read_file("Sub/C.TXT"), "A");
    EXPECT_EQ(rename("b.txt", "B.TXT"), 0);
    EXPECT_TRUE(fs::exists(path("B.TXT")));
    EXPECT_EQ(read_file("B.TXT"), "B");
}

TEST_F(DosFiles, DeleteRemovesTheFileOfAnyCase) {
    write_file("Old.Bak", "x");
    EXPECT_EQ(del("OLD.BAK"), 0);
    EXPECT_FALSE(fs::exists(path("Old.Bak")));
}

TEST_F(DosFiles, StandardDeviceHandlesAcceptWritesAndGiveNothing) {
    char b[4] = {};
    EXPECT_EQ(read(0, b, 4), 0);
    EXPECT_EQ(write(1, "text"), 4);
    EXPECT_EQ(close(3), 0);  // handle 3 may be given up and reused
    write_file("f.txt", "x");
    EXPECT_EQ(open("F.TXT", 0x40), 3);
}

TEST_F(DosFiles, FileTimeAndAttributes) {
    write_file("t.dat", "x");
    struct tm tm {};
    tm.tm_year = 1999 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 58;
    tm.tm_sec = 31;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(path("t.dat").c_str(), tv), 0);
    int h = open("T.DAT", 0x40);
    bc::Regs r;
    r.ax = 0x5700;
    r.bx = static_cast<std::uint16_t>(h);
    bc::msdos(r);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(r.cx, (23 << 11) | (58 << 5) | 15);
    EXPECT_EQ(r.dx, (19 << 9) | (12 << 5) | 31);
    r = bc::Regs{};
    r.ax = 0x4300;
    std::string n = "T.DAT";
    bc::set_ds_dx(r, n.c_str());
    bc::msdos(r);
    EXPECT_EQ(r.cx, bc::DOSATTR_ARCHIVE);
}

TEST_F(DosFiles, HandlesGoAwayWithThePlatform) {
    write_file("f.txt", "x");
    bc::Platform* mine = &bc::pf();
    auto other = std::make_unique<bc::Platform>();
    bc::platform_install(other.get());
    other->dos.cwd = dir_.string();
    ASSERT_GE(open("F.TXT", 0x12), 5);  // deny all, held by the other platform
    bc::platform_install(mine);
    EXPECT_EQ(open("F.TXT", 0x40), -32);
    other.reset();
    EXPECT_GE(open("F.TXT", 0x40), 5);
}

}  // namespace
}  // namespace bct
