// Drives and the current folder: 0Eh, 19h, 3Bh, 47h.
#include "platform/dos_fixture.h"

namespace bct {
namespace {

using DosDirs = DosFixture;

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string dos_form(const fs::path& host) {
    std::string s = upper(host.string().substr(1));
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

TEST_F(DosDirs, OutsideEveryMappedDriveTheFolderIsOnCWithTheHostPath) {
    mkdir("Work/Node1");
    EXPECT_EQ(drive(), 'C');
    EXPECT_EQ(getcwd(), dos_form(dir_));
    ASSERT_EQ(chdir("WORK\\NODE1"), 0);
    EXPECT_EQ(getcwd(), dos_form(dir_ / "Work/Node1"));
    EXPECT_EQ(bc::dos_current_host_dir(), (dir_ / "Work/Node1").string());
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(getcwd(), dos_form(dir_ / "Work"));
}

TEST_F(DosDirs, InsideAMappedDriveTheDriveAndTheRestAreReported) {
    mkdir("node/Sub/Deeper");
    bc::host_env_put("BELLCOTE_DRIVE_E", path("node").string());
    ASSERT_EQ(chdir("E:\\SUB"), 0);  // E is not current: its own folder changes
    EXPECT_EQ(drive(), 'C');
    bc::Regs r;
    r.ax = 0x0E00;
    r.set_dl(4);  // E:
    bc::msdos(r);
    EXPECT_EQ(drive(), 'E');
    EXPECT_EQ(getcwd(), "SUB");
    EXPECT_EQ(getcwd(5), "SUB");  // DL 5 is E: too
    ASSERT_EQ(chdir("DEEPER"), 0);
    EXPECT_EQ(getcwd(), "SUB\\DEEPER");
    ASSERT_EQ(chdir("\\"), 0);
    EXPECT_EQ(getcwd(), "");
    // The drive root is as far up as ".." goes.
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(getcwd(), "");
    EXPECT_EQ(bc::dos_current_host_dir(), fs::canonical(path("node")).string());
}

TEST_F(DosDirs, RelativeNamesFollowTheCurrentFolder) {
    write_file("A/f.txt", "in A");
    write_file("f.txt", "top");
    ASSERT_EQ(chdir("A"), 0);
    int h = open("F.TXT", 0x40);
    EXPECT_EQ(read_all(h), "in A");
    close(h);
    h = open("..\\F.TXT", 0x40);
    EXPECT_EQ(read_all(h), "top");
}

TEST_F(DosDirs, ChangeToSomethingThatIsNoFolderFails) {
    write_file("file.txt", "x");
    EXPECT_EQ(chdir("NOPE"), -3);
    EXPECT_EQ(chdir("FILE.TXT"), -3);
    EXPECT_EQ(chdir(""), -3);
    EXPECT_EQ(bc::dos_current_host_dir(), dir_.string());
}

TEST_F(DosDirs, CurrentFolderTextNeverPassesTheBuffer) {
    std::string deep = std::string(40, 'a') + "/" + std::string(40, 'b');
    mkdir(deep);
    ASSERT_EQ(chdir(deep), 0);
    char buf[80];
    std::memset(buf, '#', sizeof buf);
    bc::Regs r;
    r.ax = 0x4700;
    bc::FarPtr f = bc::far_ptr(buf);
    r.ds = f.seg;
    r.si = f.off;
    bc::msdos(r);
    EXPECT_EQ(strnlen(buf, 80), 63u);
    EXPECT_EQ(buf[64], '#');
}

TEST_F(DosDirs, ProgramPathIsGivenInDosForm) {
    bc::host_set_test_args({"CFG", "C:\\PCB"}, path("bin/door").string());
    EXPECT_EQ(bc::dos_program_path(), "C:\\" + dos_form(dir_ / "bin/door"));
    ASSERT_EQ(bc::dos_args().size(), 2u);
    EXPECT_EQ(bc::dos_args()[1], "C:\\PCB");
    bc::host_env_put("BELLCOTE_DRIVE_D", dir_.string());
    mkdir("bin");
    EXPECT_EQ(bc::dos_host_to_dos((fs::canonical(dir_) / "bin/door").string()), "D:\\BIN\\DOOR");
}

}  // namespace
}  // namespace bct
