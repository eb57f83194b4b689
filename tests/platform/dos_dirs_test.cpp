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

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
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

// A host path on the command line gets a drive of its own; messages name
// it back as the sysop gave it, and the files on that drive below it.
TEST_F(DosDirs, AHostPathOfTheCommandLineIsNamedAsGiven) {
    write_file("srv/doors/bellcote/BELLCOTE.CFG", "x");
    write_file("srv/node1/pcboard.sys", "x");
    fs::create_directory_symlink(path("srv"), path("bbs"));
    const std::string cfg = path("srv/doors/bellcote/BELLCOTE.CFG").string();
    const std::string node = path("bbs/node1").string();  // through a link, as the sysop wrote it
    const std::string cfg_dos = bc::dos_form_of_host_arg(cfg);
    const std::string node_dos = bc::dos_form_of_host_arg(node);
    ASSERT_NE(cfg_dos, cfg);
    ASSERT_EQ(node_dos.size(), 3u) << node_dos;  // the root of a drive of its own
    struct Case {
        std::string dos, shown;
    } cases[] = {
        {cfg_dos, cfg},
        {lower(cfg_dos), cfg},  // DOS names have no case
        {node_dos, node},
        {node_dos + "PCBOARD.SYS", node + "/pcboard.sys"},  // the host's letter case
        {node_dos + "NEW.DAT", node + "/NEW.DAT"},
        {"C:\\NODE1\\PCBOARD.SYS", "C:\\NODE1\\PCBOARD.SYS"},
        {"PCBOARD.SYS", "PCBOARD.SYS"},
    };
    for (const Case& c : cases) EXPECT_EQ(bc::dos_shown_path(c.dos), c.shown) << c.dos;
    // No variable of the sysop's maps such a drive: nothing to say of it.
    EXPECT_EQ(bc::dos_not_found_note(node_dos + "NONE.DAT"), "");
    // A drive the sysop maps keeps its letter, and the note says what maps it.
    bc::host_env_put("BELLCOTE_DRIVE_K", path("srv").string());
    EXPECT_EQ(bc::dos_shown_path("K:\\NODE1\\PCBOARD.SYS"), "K:\\NODE1\\PCBOARD.SYS");
    EXPECT_NE(bc::dos_not_found_note("K:\\NONE.DAT").find("by BELLCOTE_DRIVE_K"), std::string::npos);
}

}  // namespace
}  // namespace bct
