// Rename that replaces an existing file (56h with AL = 01h), replacing a
// file whole (5Ah with AL = 01h, then 68h), and the host file of a DOS name.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/dos_fixture.h"
#include "platform/host/seam.h"

namespace {

class Replace : public bct::DosFixture {
protected:
    static int rename(const std::string& from, const std::string& to, std::uint8_t al) {
        bc::Regs r;
        r.ax = static_cast<std::uint16_t>(0x5600 | al);
        bc::set_ds_dx(r, from.c_str());
        bc::set_es_di(r, to.c_str());
        bc::msdos(r);
        return status(r);
    }
};

TEST_F(Replace, PlainRenameRefusesAnExistingTarget) {
    write_file("NEW.SYS", "new");
    write_file("OLD.SYS", "old");
    EXPECT_EQ(rename("NEW.SYS", "OLD.SYS", 0x00), -5);
    EXPECT_EQ(read_file("OLD.SYS"), "old");
    EXPECT_TRUE(bct::fs::exists(path("NEW.SYS")));
}

TEST_F(Replace, AlOneReplacesTheTargetAndKeepsItsHostName) {
    write_file("PCBOARD.NEW", "new");
    write_file("pcboard.sys", "old");
    EXPECT_EQ(rename("PCBOARD.NEW", "PCBOARD.SYS", 0x01), 0);
    EXPECT_EQ(read_file("pcboard.sys"), "new");
    EXPECT_FALSE(bct::fs::exists(path("PCBOARD.SYS")));
    EXPECT_FALSE(bct::fs::exists(path("PCBOARD.NEW")));
}

TEST_F(Replace, AlOneWithoutATargetIsAPlainRename) {
    write_file("A.TXT", "a");
    EXPECT_EQ(rename("A.TXT", "B.TXT", 0x01), 0);
    EXPECT_EQ(read_file("B.TXT"), "a");
}

TEST_F(Replace, ADirectoryIsNeverReplaced) {
    write_file("A.TXT", "a");
    mkdir("SUB");
    EXPECT_EQ(rename("A.TXT", "SUB", 0x01), -5);
    EXPECT_TRUE(bct::fs::is_directory(path("SUB")));
    EXPECT_EQ(read_file("A.TXT"), "a");
}

// ---- replacing a file whole ----------------------------------------------------

class Whole : public bct::DosFixture {
protected:
    static int replacement(const std::string& name) {
        bc::Regs r;
        r.ax = 0x5A01;
        bc::set_ds_dx(r, name.c_str());
        bc::msdos(r);
        return result(r);
    }
    static int commit(int h) {
        bc::Regs r;
        r.ax = 0x6800;
        r.bx = static_cast<std::uint16_t>(h);
        bc::msdos(r);
        return status(r);
    }
    // Every entry below the folder, links as links.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& e : bct::fs::recursive_directory_iterator(dir_))
            out.insert(e.path().lexically_relative(dir_).string());
        return out;
    }
    static struct stat lstat_of(const bct::fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st;
    }
};

TEST_F(Whole, TheNewFileTakesThePlaceOnlyWhenCommitted) {
    write_file("PCBOARD.SYS", "old");
    int h = replacement("PCBOARD.SYS");
    ASSERT_GE(h, 5);
    EXPECT_EQ(write(h, "new"), 3);
    EXPECT_EQ(read_file("PCBOARD.SYS"), "old");
    EXPECT_EQ(commit(h), 0);
    EXPECT_EQ(read_file("PCBOARD.SYS"), "new");
    EXPECT_EQ(bc::seam_calls(bc::SysCall::Fsync), 2u);  // the file, then its folder
    EXPECT_EQ(close(h), 0);
    EXPECT_EQ(entries(), std::set<std::string>{"PCBOARD.SYS"});
}

TEST_F(Whole, ClosedUncommittedItLeavesNothing) {
    write_file("PCBOARD.SYS", "old");
    int h = replacement("PCBOARD.SYS");
    ASSERT_GE(h, 5);
    write(h, "new");
    EXPECT_EQ(close(h), 0);
    EXPECT_EQ(read_file("PCBOARD.SYS"), "old");
    EXPECT_EQ(entries(), std::set<std::string>{"PCBOARD.SYS"});
}

// A door killed between writing the new file and putting it in place
// leaves it behind. Its name tells whose it is; a later start removes the
// ones whose writer is gone, and nothing of a door that still runs.
class Leftovers : public Whole {
protected:
    // A process id that was in use a moment ago and is gone now.
    static pid_t dead_pid() {
        pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return pid;
    }
    static std::string leftover(const std::string& of, pid_t pid) {
        return "." + of + "." + std::to_string(pid) + ".0badf00d";
    }
};

TEST_F(Leftovers, TheNewFilesNameCarriesTheWritersProcess) {
    write_file("PCBOARD.SYS", "old");
    int h = replacement("PCBOARD.SYS");
    ASSERT_GE(h, 5);
    auto names = entries();
    names.erase("PCBOARD.SYS");
    ASSERT_EQ(names.size(), 1u);
    const std::string fresh = *names.begin();
    const std::string prefix = ".PCBOARD.SYS." + std::to_string(::getpid()) + ".";
    EXPECT_EQ(fresh.rfind(prefix, 0), 0u) << fresh;
    EXPECT_EQ(fresh.size(), prefix.size() + 8) << fresh;
    // Our own, still being written: a start beside us leaves it.
    EXPECT_EQ(bc::dos_remove_leftovers("PCBOARD.SYS"), 0);
    EXPECT_EQ(write(h, "new"), 3);
    EXPECT_EQ(commit(h), 0);
    EXPECT_EQ(read_file("PCBOARD.SYS"), "new");
}

TEST_F(Leftovers, OnlyThoseOfAGoneWriterThatNobodyHoldsAreRemoved) {
    write_file("PCBOARD.SYS", "old");
    const pid_t gone = dead_pid();
    ASSERT_NE(::kill(gone, 0), 0);
    const std::string dead = leftover("PCBOARD.SYS", gone);
    const std::string mine = leftover("PCBOARD.SYS", ::getpid());
    const std::string other_file = leftover("USERS", gone);
    const std::string held = leftover("PCBOARD.SYS", dead_pid());  // a writer we cannot see, holding it
    const std::string old_style = ".PCBOARD.SYS.0badf00d";
    for (const std::string& f : {dead, mine, other_file, held, old_style}) write_file(f, "part");
    const std::string folder = leftover("PCBOARD.SYS", dead_pid());
    mkdir(folder);  // of the pattern, but no file

    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        int fd = ::open(path(held).c_str(), O_RDONLY);
        char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(bc::dos_remove_leftovers("PCBOARD.SYS"), 1);
    (void)!::write(go[1], "x", 1);
    ::waitpid(holder, nullptr, 0);
    EXPECT_FALSE(bct::fs::exists(path(dead)));
    for (const std::string& f : {mine, other_file, held, old_style, folder}) EXPECT_TRUE(bct::fs::exists(path(f))) << f;
    EXPECT_EQ(read_file("PCBOARD.SYS"), "old");
}

TEST_F(Whole, AFileThatIsNotThereIsCreated) {
    int h = replacement("NEW.SYS");
    ASSERT_GE(h, 5);
    write(h, "new");
    EXPECT_EQ(commit(h), 0);
    close(h);
    EXPECT_EQ(read_file("NEW.SYS"), "new");
    EXPECT_EQ(entries(), std::set<std::string>{"NEW.SYS"});
}

TEST_F(Whole, ALinkStaysALinkAndItsTargetGetsTheData) {
    write_file("bbs/node1.sys", "old");
    bct::fs::create_symlink("bbs/node1.sys", path("PCBOARD.SYS"));  // relative, into another folder
    bct::fs::create_symlink(path("PCBOARD.SYS"), path("ALIAS.SYS"));  // absolute, to the first link
    int h = replacement("ALIAS.SYS");
    ASSERT_GE(h, 5);
    write(h, "new");
    EXPECT_EQ(commit(h), 0);
    close(h);
    EXPECT_TRUE(bct::fs::is_symlink(path("ALIAS.SYS")));
    EXPECT_TRUE(bct::fs::is_symlink(path("PCBOARD.SYS")));
    EXPECT_EQ(read_file("bbs/node1.sys"), "new");
    EXPECT_EQ(entries(), (std::set<std::string>{"ALIAS.SYS", "PCBOARD.SYS", "bbs", "bbs/node1.sys"}));
}

TEST_F(Whole, TheModeOwnerAndGroupAreKept) {
    write_file("PCBOARD.SYS", "old");
    ASSERT_EQ(::chmod(path("PCBOARD.SYS").c_str(), 0664), 0);
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path("PCBOARD.SYS").c_str(), 1234, 5678), 0);
    }
    struct stat before = lstat_of(path("PCBOARD.SYS"));
    int h = replacement("PCBOARD.SYS");
    ASSERT_GE(h, 5);
    write(h, "new");
    ASSERT_EQ(commit(h), 0);
    close(h);
    struct stat after = lstat_of(path("PCBOARD.SYS"));
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (!root) GTEST_SKIP() << "the owner of another account needs root";
}

TEST_F(Whole, AFolderIsNeverReplaced) {
    mkdir("PCBOARD.SYS");
    EXPECT_EQ(replacement("PCBOARD.SYS"), -5);
    EXPECT_EQ(replacement("NODIR\\PCBOARD.SYS"), -3);
}

// A host call that fails on the way: the old file stays, nothing is left
// beside it, and the failure is DOS's.
struct Failure {
    const char* name;
    bc::SysCall call;
    int err;
    bool at_commit;
    int dos_error;
};

class WholeFails : public Whole, public ::testing::WithParamInterface<Failure> {};

TEST_P(WholeFails, TheOldFileStaysAndNothingIsLeft) {
    const Failure& f = GetParam();
    write_file("PCBOARD.SYS", "old");
    if (!f.at_commit) bc::seam_fail(f.call, f.err);
    int h = replacement("PCBOARD.SYS");
    if (f.at_commit) {
        ASSERT_GE(h, 5);
        write(h, "new");
        bc::seam_fail(f.call, f.err);
        EXPECT_EQ(commit(h), -f.dos_error);
        EXPECT_EQ(close(h), 0);
    } else {
        EXPECT_EQ(h, -f.dos_error);
    }
    bc::seam_clear();
    EXPECT_EQ(read_file("PCBOARD.SYS"), "old");
    EXPECT_EQ(entries(), std::set<std::string>{"PCBOARD.SYS"});
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WholeFails,
    ::testing::Values(Failure{"Open", bc::SysCall::Open, EACCES, false, bc::DOSERR_ACCESS_DENIED},
                      Failure{"Fchmod", bc::SysCall::Fchmod, EPERM, false, bc::DOSERR_ACCESS_DENIED},
                      Failure{"Readlink", bc::SysCall::Readlink, EIO, false, bc::DOSERR_GENERAL_FAILURE},
                      Failure{"Fsync", bc::SysCall::Fsync, EIO, true, bc::DOSERR_GENERAL_FAILURE},
                      Failure{"Rename", bc::SysCall::Rename, EIO, true, bc::DOSERR_GENERAL_FAILURE},
                      Failure{"RenameAcross", bc::SysCall::Rename, EXDEV, true, bc::DOSERR_NOT_SAME_DEVICE}),
    [](const ::testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

TEST_F(Replace, TheHostFileOfADosName) {
    write_file("tools/run.bat", "x");
    EXPECT_EQ(bc::dos_host_file("TOOLS\\RUN.BAT"), path("tools/run.bat").string());
    EXPECT_EQ(bc::dos_host_file("TOOLS\\NONE.BAT"), "");
    EXPECT_EQ(bc::dos_host_file("TOOLS"), "");  // a folder is not a file
    EXPECT_EQ(bc::dos_host_file("TOOLS\\*.BAT"), "");
    EXPECT_EQ(bc::dos_host_file(""), "");
}

}  // namespace
