// PCBOARD.SYS and the user record on a copy of the example node.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "pcbfiles/pcb_node.h"
#include "pcbfiles/pcb_state.h"
#include "pcbfiles/pcboard_dat.h"
#include "pcbfiles/pcboard_sys.h"
#include "platform/host/seam.h"
#include "runtime/errors.h"

namespace {

using bc::pcbfiles_state;

class Sys : public pcbt::Node {
protected:
    void SetUp() override {
        Node::SetUp();
        original_sys_ = bytes("PCBOARD.SYS");
        original_users_ = bytes("USERS");
    }
    // The start-up's loads, as a caller start runs them.
    int load() {
        return run([] {
            bc::install_fault_handlers();
            bc::load_pcboard_sys();
            bc::load_pcboard_dat();
            bc::load_user_record();
        });
    }
    int start_and_load() {
        start_door();
        return load();
    }
    int save(void (*how)()) {
        return run([how] { how(); });
    }
    // The names in the node's folder (and its subfolders), links as links.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir()))
            out.insert(e.path().lexically_relative(dir()).string());
        return out;
    }
    // What a fatal exit writes besides: its report and the caller log.
    std::set<std::string> entries_after_fatal() const {
        auto out = entries();
        out.erase("$door.err");
        out.erase("CALLER1");
        return out;
    }
    std::string original_sys_, original_users_;
};

TEST_F(Sys, TheCallerAndTheDerivedFields) {
    ASSERT_EQ(start_and_load(), -1);
    EXPECT_FALSE(pcbfiles_state().local_mode);
    EXPECT_EQ(pcbfiles_state().connect_speed_text, "14400");
    EXPECT_TRUE(pcbfiles_state().ansi_on);
    EXPECT_EQ(pcbfiles_state().first_name, "JOHN");
    EXPECT_EQ(pcbfiles_state().user_name, "JOHN DOE");
    EXPECT_EQ(pcbfiles_state().language, "");
    EXPECT_EQ(pcbfiles_state().security_level, 20);
    EXPECT_EQ(pcbfiles_state().current_conference, 0);
    EXPECT_EQ(pcbfiles_state().sys_length, 144);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pcbfiles_state().user_record), 400), user(2));
}

TEST_F(Sys, ALocalConnectSpeedIsALocalCaller) {
    patch_sys(bc::SYS_CONNECT_SPEED, "Local");
    patch_sys(bc::SYS_LANGUAGE, ".SPA");
    ASSERT_EQ(start_and_load(), -1);
    EXPECT_TRUE(pcbfiles_state().local_mode);
    EXPECT_EQ(pcbfiles_state().connect_speed_text, "Local");
    EXPECT_EQ(pcbfiles_state().language, ".SPA");
}

// The speed field holds five characters; the speed shown to the sysop is
// the field, except that "11520" stands for 115200.
TEST_F(Sys, TheSpeedShownReadsTheFiveCharacterField) {
    const std::pair<const char*, const char*> cases[] = {
        {"11520", "115200"}, {"38400", "38400"}, {"2400 ", "2400"}, {"23040", "23040"}};
    for (const auto& [field, shown] : cases) {
        patch_sys(bc::SYS_CONNECT_SPEED, field);
        ASSERT_EQ(start_and_load(), -1);
        EXPECT_EQ(pcbfiles_state().connect_speed_text, shown) << field;
    }
}

struct NotLoggedIn {
    const char* what;
    std::string full_name;  // empty: keep
    std::string user_number;
    const char* u;
};

class NoCaller : public Sys, public ::testing::WithParamInterface<NotLoggedIn> {};

TEST_P(NoCaller, EndsTheDoorAndDeletesDoorBat) {
    const NotLoggedIn& c = GetParam();
    if (!c.full_name.empty()) patch_sys(bc::SYS_FULL_NAME, c.full_name);
    if (!c.user_number.empty()) patch_sys(bc::SYS_USER_NUMBER, c.user_number);
    write_file("$DOOR.BAT", "door\r\n");
    std::string before = bytes("PCBOARD.SYS");
    EXPECT_EQ(start_and_load(), 99);
    EXPECT_EQ(fatal_text(), std::string(" Error: Not Logged In or Invalid User Number in PCBOARD.SYS! U=") + c.u);
    EXPECT_FALSE(std::filesystem::exists(path("$DOOR.BAT")));
    EXPECT_EQ(bytes("PCBOARD.SYS"), before);
}

INSTANTIATE_TEST_SUITE_P(Forms, NoCaller,
                         ::testing::Values(NotLoggedIn{"BlankName", " ", "", "2"},
                                           NotLoggedIn{"TwoBlanks", "", "  ", "8,224"},
                                           NotLoggedIn{"MinusOne", "", "-1", "12,589"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Sys, ModeGKeepsDoorBat) {
    patch_sys(bc::SYS_USER_NUMBER, "-1");
    write_file("$DOOR.BAT", "door\r\n");
    caller_args("G");
    EXPECT_EQ(start_and_load(), 99);
    EXPECT_TRUE(std::filesystem::exists(path("$DOOR.BAT")));
}

TEST_F(Sys, AShortFileWithoutTheNameIsNoCaller) {
    write_file("PCBOARD.SYS", original_sys_.substr(0, 84));
    EXPECT_EQ(start_and_load(), 99);
    EXPECT_NE(fatal_text().find("Not Logged In"), std::string::npos);
}

TEST_F(Sys, AMissingFileEndsWith9990) {
    std::filesystem::remove(path("PCBOARD.SYS"));
    EXPECT_EQ(start_and_load(), 99);
    EXPECT_EQ(fatal_text(), " Error: [9,990] Can't open: C:\\PCBOARD.SYS");
}

TEST_F(Sys, A128ByteFileIsWrittenBackWith128Bytes) {
    write_file("PCBOARD.SYS", original_sys_.substr(0, 128));
    patch_user(2, bc::USR_LAST_CONFERENCE, "\x05");
    ASSERT_EQ(start_and_load(), -1);
    EXPECT_EQ(pcbfiles_state().sys_length, 128);
    ASSERT_EQ(save(bc::update_pcboard_sys), -1);
    std::string after = bytes("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(after[65], '\x05');
    std::string expect = original_sys_.substr(0, 128);
    expect[65] = '\x05';
    EXPECT_EQ(after, expect);
}

// A host that writes more than the 144 bytes finds its bytes past them as
// it wrote them, on either way back.
struct Tail {
    const char* name;
    std::size_t size;
    bool forced;
};

class Tails : public Sys, public ::testing::WithParamInterface<Tail> {};

TEST_P(Tails, ALongerFileKeepsItsBytesPast144) {
    const Tail& t = GetParam();
    std::string tail;
    for (std::size_t i = 0; i < t.size; ++i) tail += static_cast<char>('A' + i % 23);
    write_file("PCBOARD.SYS", original_sys_ + tail);
    ASSERT_EQ(start_and_load(), -1);
    EXPECT_EQ(pcbfiles_state().sys_length, 144);
    ASSERT_EQ(save(t.forced ? bc::blank_pcboard_sys : bc::update_pcboard_sys), -1);
    std::string after = bytes("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 144 + t.size);
    EXPECT_EQ(after.substr(144), tail);
    if (t.forced) {
        EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, Tails,
                         ::testing::Values(Tail{"AFewBytes", 56, false}, Tail{"AFewBytesForced", 56, true},
                                           Tail{"SeveralReads", 9000, false}, Tail{"UpToTheLimit", 65536 - 144, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sys, AFileBeyondAnyPcboardSysEndsTheStart) {
    write_file("PCBOARD.SYS", original_sys_ + std::string(65536 - 144 + 1, 'Z'));
    EXPECT_EQ(start_and_load(), 99);
    EXPECT_EQ(fatal_text(), " Error: C:\\PCBOARD.SYS is longer than 65,536 bytes: no PCBOARD.SYS");
}

TEST_F(Sys, ATailThatCannotBeReadEndsTheStartAndKeepsTheFile) {
    write_file("PCBOARD.SYS", original_sys_ + std::string(300, 'Z'));
    const std::string before = bytes("PCBOARD.SYS");
    bc::seam_fail(bc::SysCall::Read, 0, 1);  // the 144 bytes
    bc::seam_fail(bc::SysCall::Read, EIO);
    EXPECT_EQ(start_and_load(), 99);
    EXPECT_EQ(fatal_text(), " Error: READ FAILURE, FN=C:\\PCBOARD.SYS B=4,096 N=65,535 P=144");
    EXPECT_EQ(reason_text(), reason_for("PCBOARD.SYS", "input/output error"));
    EXPECT_EQ(bytes("PCBOARD.SYS"), before);
}

TEST_F(Sys, TheNormalReturnSetsTheConferenceFields) {
    patch_user(2, bc::USR_LAST_CONFERENCE, "\x07");
    patch_user_word(2, bc::USR_LAST_CONFERENCE_WORD, 300);
    ASSERT_EQ(start_and_load(), -1);
    ASSERT_EQ(save(bc::update_pcboard_sys), -1);
    std::string expect = original_sys_;
    expect[65] = '\x07';
    put_word(expect, bc::SYS_CONFERENCE_WORD, 300);
    EXPECT_EQ(bytes("PCBOARD.SYS"), expect);
}

TEST_F(Sys, TheForcedLogoffBlanksBytes9To127) {
    patch_sys(bc::SYS_SYSOP_NEXT, "X");
    // Bytes on both edges that a blank would not hide.
    original_sys_ = bytes("PCBOARD.SYS");
    original_sys_[9] = '-';
    original_sys_[127] = 'Z';
    original_sys_[128] = 'W';
    write_file("PCBOARD.SYS", original_sys_);
    ASSERT_EQ(start_and_load(), -1);
    ASSERT_EQ(save(bc::blank_pcboard_sys), -1);
    std::string after = bytes("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 144u);
    EXPECT_EQ(after.substr(0, 9), original_sys_.substr(0, 9));
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(after.substr(128), original_sys_.substr(128));
}

TEST_F(Sys, TheWriteReplacesTheFileAndLeavesNothingBeside) {
    ASSERT_EQ(start_and_load(), -1);
    auto names = entries();
    struct stat before {};
    ASSERT_EQ(::stat(path("PCBOARD.SYS").c_str(), &before), 0);
    ASSERT_EQ(save(bc::update_pcboard_sys), -1);
    struct stat after {};
    ASSERT_EQ(::stat(path("PCBOARD.SYS").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the old one's place
    EXPECT_EQ(entries(), names);
}

// What the sysop set up for the file stays: a link to the node's file
// elsewhere, a mode that lets the BBS's account write it, its owner.
TEST_F(Sys, ALinkedFileStaysALinkAndItsTargetIsWritten) {
    std::filesystem::create_directory(path("bbs"));
    std::filesystem::rename(path("PCBOARD.SYS"), path("bbs/node1.sys"));
    std::filesystem::create_symlink("bbs/node1.sys", path("PCBOARD.SYS"));
    ASSERT_EQ(start_and_load(), -1);
    auto names = entries();
    ASSERT_EQ(save(bc::blank_pcboard_sys), -1);
    EXPECT_TRUE(std::filesystem::is_symlink(path("PCBOARD.SYS")));
    EXPECT_EQ(bytes("bbs/node1.sys").substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(entries(), names);
}

TEST_F(Sys, TheModeAndOwnerOfTheFileStay) {
    ASSERT_EQ(::chmod(path("PCBOARD.SYS").c_str(), 0664), 0);
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path("PCBOARD.SYS").c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(start_and_load(), -1);
    ASSERT_EQ(save(bc::update_pcboard_sys), -1);
    struct stat after {};
    ASSERT_EQ(::stat(path("PCBOARD.SYS").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    if (!root) GTEST_SKIP() << "the owner of another account needs root";
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 5678u);
}

// A PCBOARD.NEW left by an older door or another node, as a folder or as
// a file: neither stops the write nor is taken for the new file.
TEST_F(Sys, ALeftoverPcboardNewIsLeftAlone) {
    std::filesystem::create_directory(path("PCBOARD.NEW"));
    write_file("PCBOARD.NEW/keep", "x");
    ASSERT_EQ(start_and_load(), -1);
    auto names = entries();
    ASSERT_EQ(save(bc::blank_pcboard_sys), -1);
    EXPECT_EQ(bytes("PCBOARD.SYS").substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(entries(), names);
    std::filesystem::remove_all(path("PCBOARD.NEW"));
    write_file("PCBOARD.NEW", "stale");
    ASSERT_EQ(save(bc::update_pcboard_sys), -1);
    EXPECT_EQ(bytes("PCBOARD.NEW"), "stale");
    EXPECT_EQ(bytes("PCBOARD.SYS").size(), 144u);
}

TEST_F(Sys, TheFileKeepsItsHostNameInAnyCase) {
    std::filesystem::rename(path("PCBOARD.SYS"), path("pcboard.sys"));
    ASSERT_EQ(start_and_load(), -1);
    ASSERT_EQ(save(bc::blank_pcboard_sys), -1);
    EXPECT_TRUE(std::filesystem::exists(path("pcboard.sys")));
    EXPECT_FALSE(std::filesystem::exists(path("PCBOARD.SYS")));
    EXPECT_EQ(bytes("pcboard.sys").substr(9, 119), std::string(119, ' '));
}

TEST_F(Sys, AFullDiskLeavesTheOldFileIntact) {
    ASSERT_EQ(start_and_load(), -1);
    auto names = entries();
    bc::seam_fail(bc::SysCall::Write, ENOSPC);
    EXPECT_EQ(save(bc::blank_pcboard_sys), 99);
    EXPECT_EQ(fatal_text(), " Error: WRITE FAILURE, FN=C:\\PCBOARD.SYS AX=0 CX=144");
    EXPECT_EQ(reason_text(), reason_for("PCBOARD.SYS", "no space left on device"));
    EXPECT_TRUE(on_screen(reason_text().substr(1))) << screen();
    EXPECT_EQ(bytes("PCBOARD.SYS"), original_sys_);
    EXPECT_EQ(entries_after_fatal(), names);
}

TEST_F(Sys, AFileThatCannotBeCreatedEndsWith112) {
    ASSERT_EQ(start_and_load(), -1);
    auto names = entries();
    bc::seam_fail(bc::SysCall::Open, EACCES);
    EXPECT_EQ(save(bc::update_pcboard_sys), 99);
    EXPECT_EQ(fatal_text(), " Error: [112] Can't open: C:\\PCBOARD.SYS");
    EXPECT_EQ(reason_text(), reason_for("PCBOARD.SYS", "permission denied"));
    bc::seam_clear();
    EXPECT_EQ(bytes("PCBOARD.SYS"), original_sys_);
    EXPECT_EQ(entries_after_fatal(), names);
}

TEST_F(Sys, AFailedRenameEndsWith112AndLeavesTheOldFile) {
    ASSERT_EQ(start_and_load(), -1);
    auto names = entries();
    bc::seam_fail(bc::SysCall::Rename, EIO);
    EXPECT_EQ(save(bc::blank_pcboard_sys), 99);
    EXPECT_EQ(fatal_text(), " Error: [112] Can't open: C:\\PCBOARD.SYS");
    EXPECT_EQ(bytes("PCBOARD.SYS"), original_sys_);
    EXPECT_EQ(entries_after_fatal(), names);
}

// ---- the user record --------------------------------------------------------------------

TEST_F(Sys, TheRecordIsWrittenInPlaceAndAlone) {
    ASSERT_EQ(start_and_load(), -1);
    bc::set_usr_text(bc::USR_CITY, "NEW CITY");
    struct stat before {};
    ASSERT_EQ(::stat(path("USERS").c_str(), &before), 0);
    ASSERT_EQ(save(bc::save_user_record), -1);
    struct stat after {};
    ASSERT_EQ(::stat(path("USERS").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    std::string expect = original_users_;
    put(expect, bc::Field{static_cast<std::uint16_t>(400 + bc::USR_CITY.offset), bc::USR_CITY.width}, "NEW CITY");
    EXPECT_EQ(bytes("USERS"), expect);
}

// Another node's lock on the caller's record: the door waits for it.
class Locked : public Sys {
protected:
    void lock_record(int n) {
        fd_ = ::open(path("USERS").c_str(), O_RDWR);
        ASSERT_GE(fd_, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = (n - 1) * 400;
        fl.l_len = 400;
        ASSERT_EQ(::fcntl(fd_, F_OFD_SETLK, &fl), 0);
    }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void TearDown() override {
        release();
        Sys::TearDown();
    }
    int fd_ = -1;
};

TEST_F(Locked, ALockReleasedDuringTheWaitLetsTheRecordBeWritten) {
    ASSERT_EQ(start_and_load(), -1);
    bc::set_usr_text(bc::USR_CITY, "LOCKED TOWN");
    lock_record(2);
    at_ms(2500, [this] { release(); });
    std::int64_t t0 = elapsed_ms();
    ASSERT_EQ(save(bc::save_user_record), -1);
    EXPECT_GE(elapsed_ms() - t0, 2500);
    EXPECT_EQ(user(2).substr(bc::USR_CITY.offset, 11), "LOCKED TOWN");
}

TEST_F(Locked, ALockThatStaysIsAWriteFailureAndTheRecordStays) {
    ASSERT_EQ(start_and_load(), -1);
    bc::set_usr_text(bc::USR_CITY, "LOCKED TOWN");
    lock_record(2);
    std::int64_t t0 = elapsed_ms();
    EXPECT_EQ(save(bc::save_user_record), 99);
    EXPECT_GE(elapsed_ms() - t0, 5000);
    EXPECT_NE(fatal_text().find("WRITE FAILURE, FN=C:\\USERS"), std::string::npos) << fatal_text();
    EXPECT_EQ(reason_text(), reason_for("USERS", "locked by another process"));
    release();
    EXPECT_EQ(bytes("USERS"), original_users_);
}

TEST_F(Locked, ALockOnAnotherRecordDoesNotDelayTheWrite) {
    ASSERT_EQ(start_and_load(), -1);
    lock_record(1);
    std::int64_t t0 = elapsed_ms();
    ASSERT_EQ(save(bc::save_user_record), -1);
    EXPECT_LT(elapsed_ms() - t0, 1000);
}

TEST_F(Sys, AUsersFileThatCannotBeWrittenEndsWith9998) {
    ASSERT_EQ(start_and_load(), -1);
    bc::seam_fail(bc::SysCall::Open, EACCES, 5);  // every retry
    EXPECT_EQ(save(bc::save_user_record), 99);
    bc::seam_clear();
    EXPECT_EQ(fatal_text(), " Error: [9,998] Can't open: C:\\USERS");
    EXPECT_EQ(bytes("USERS"), original_users_);
}

TEST_F(Sys, AShortRecordWriteIsAWriteFailure) {
    ASSERT_EQ(start_and_load(), -1);
    bc::seam_fail(bc::SysCall::Write, ENOSPC);
    EXPECT_EQ(save(bc::save_user_record), 99);
    EXPECT_EQ(fatal_text(), " Error: WRITE FAILURE, FN=C:\\USERS AX=0 CX=400");
    EXPECT_EQ(reason_text(), reason_for("USERS", "no space left on device"));
}

TEST_F(Sys, ARecordJustPastTheEndIsAReadFailure) {
    patch_sys_word(bc::SYS_USER_NUMBER, 3);
    EXPECT_EQ(start_and_load(), 99);
    EXPECT_EQ(fatal_text(), " Error: READ FAILURE, FN=C:\\USERS B=400 N=0 P=800");
}

TEST_F(Sys, ARecordBeyondTheEndIsAttemptedReadBeyondEof) {
    patch_sys_word(bc::SYS_USER_NUMBER, 9);
    EXPECT_EQ(start_and_load(), 99);
    EXPECT_EQ(fatal_text(), " Error: ATTEMPTED READ BEYOND EOF, FN=C:\\USERS N=8 EOF=2");
}

TEST_F(Sys, RecordsAreCountedFromOne) {
    patch_sys_word(bc::SYS_USER_NUMBER, 1);
    ASSERT_EQ(start_and_load(), -1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pcbfiles_state().user_record), 400), user(1));
    EXPECT_EQ(pcbfiles_state().security_level, 110);
}

struct Expiry {
    bool enforce;
    const char* date;
    int security;
};

class Expiries : public Sys, public ::testing::WithParamInterface<Expiry> {};

TEST_P(Expiries, SecurityLevel) {
    const Expiry& e = GetParam();
    set_dat_line(81, e.enforce ? "-1" : "0");
    patch_user(2, bc::USR_EXPIRY_DATE, e.date);
    ASSERT_EQ(start_and_load(), -1);  // the clock reads 2026-12-22
    EXPECT_EQ(pcbfiles_state().security_level, e.security);
}

INSTANTIATE_TEST_SUITE_P(Dates, Expiries,
                         ::testing::Values(Expiry{true, "261222", 20}, Expiry{true, "261221", 10},
                                           Expiry{true, "000000", 20}, Expiry{false, "261221", 20},
                                           Expiry{true, "271231", 20}));

struct Conference {
    int last;
    std::uint16_t word;
    std::uint16_t current;
};

class Conferences : public Sys, public ::testing::WithParamInterface<Conference> {};

TEST_P(Conferences, Current) {
    const Conference& c = GetParam();
    patch_user(2, bc::USR_LAST_CONFERENCE, std::string(1, static_cast<char>(c.last)));
    patch_user_word(2, bc::USR_LAST_CONFERENCE_WORD, c.word);
    ASSERT_EQ(start_and_load(), -1);
    EXPECT_EQ(pcbfiles_state().current_conference, c.current);
}

INSTANTIATE_TEST_SUITE_P(Fields, Conferences,
                         ::testing::Values(Conference{255, 300, 300}, Conference{0, 300, 300},
                                           Conference{7, 300, 7}));

TEST_F(Sys, TwoBlanksAsUserNumberReadAndWriteNoRecord) {
    start_door();
    bc::savestr(pcbfiles_state().cfg.users_file, "C:\\USERS");
    EXPECT_EQ(run([] {
                  bc::read_user_record(8224);
                  bc::write_user_record(8224);
              }),
              -1);
    EXPECT_EQ(bytes("USERS"), original_users_);
}

}  // namespace
