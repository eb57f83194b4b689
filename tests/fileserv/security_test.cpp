/*
 * Checks bc::file_security_check(), which decides from a list file whether the caller may have a
 * file, and bc::disp_request(), which shows a file only if that check lets it. An entry holds
 * directory, pattern, level and password. The first entry that fits the file decides: the caller's
 * level is compared first, and only then is a password asked for. Refusals are looked for both on
 * the captured output and in CALLER.LOG. The caller has level 20 unless a test changes it, so an
 * entry with level 90 refuses and one with level 10 goes on to its password.
 */
#include <gtest/gtest.h>

#include <string>

#include "dispfile/display_file.h"
#include "display/display_state.h"
#include "fileserv/security.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "runtime/util.h"
#include "support/scripted.h"

namespace {

using bc::pcbfiles_state;
using bc::display_state;
using bc::input_state;
using bc::lifecycle_state;

class Security : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
        pcbfiles_state().security_level = 20;
        lifecycle_state().mode_letter = 'K';
        bc::set_sys_int(bc::SYS_TIME_ALLOWED, 600);
        bc::set_sys_int(bc::SYS_LOGON_MINUTE, 12 * 60);
        bc::savestr(pcbfiles_state().cfg.caller_log_file, "CALLER.LOG");
        bc::set_usr_text(bc::USR_EXPERT, "Y");  // no Enter pause after a refusal
    }
    // Writes the list anew and runs one check against it. Keys for a password must be queued
    // beforehand, and out_ holds the text of the latest call only.
    bool check(const std::string& list, const std::string& file) {
        write_file("FSEC.LST", list);
        capture_output();
        bool ok = bc::file_security_check(file, "FSEC.LST");
        out_ = captured();
        return ok;
    }
    std::string caller_log() const { return read_file("CALLER.LOG"); }
    std::string out_;
};

// The list names what is restricted: a file that fits no entry is allowed without a prompt.
TEST_F(Security, AFileNoEntryFitsMayBeHad) {
    EXPECT_TRUE(check("DOC,*.TXT,100,\r\n,*.GIF,100,\r\n", "GEN\\NEWS.ZIP"));
    EXPECT_EQ(out_, "") << "nothing is asked or shown";
}

// With the pattern *.* the message gives the file's own name, as the pattern would say nothing;
// narrower patterns are named themselves. Level 20 is below 50 and fails, while 50 against 50
// passes.
TEST_F(Security, TooLowALevelIsRefusedWithTheFilesOwnName) {
    EXPECT_FALSE(check(",*.*,50,\r\n", "GEN\\NEWS.ZIP"));
    EXPECT_NE(out_.find("Insufficient Download Security for (NEWS.ZIP)\r\n"), std::string::npos) << out_;
    EXPECT_NE(caller_log().find("      Insufficient Download Security for (NEWS.ZIP)"), std::string::npos);
    pcbfiles_state().security_level = 50;
    EXPECT_TRUE(check(",*.*,50,\r\n", "GEN\\NEWS.ZIP")) << "the level itself is enough";
}

// Level 20 covers the 10 asked for, so the check gets as far as the password. Colour is on so that
// the sequence before the prompt can be compared too. An empty answer refuses quietly, with
// nothing in the log.
TEST_F(Security, ThePromptNamesThePattern) {
    pcbfiles_state().ansi_on = true;
    keys("\r");
    EXPECT_FALSE(check(",*.GIF,10,SECRET\r\n", "PIX\\CAT.GIF")) << "an empty answer refuses";
    EXPECT_NE(out_.find("\x1b[0;1;33mEnter password for (*.GIF) access: "), std::string::npos) << out_;
    EXPECT_EQ(out_.find("Incorrect"), std::string::npos) << "no line for an empty answer";
    EXPECT_EQ(caller_log(), "");
}

TEST_F(Security, TheRightPasswordInAnyCasePasses) {
    keys("sEcReT\r");
    EXPECT_TRUE(check(",*.GIF,10,secret\r\n", "PIX\\CAT.GIF"));
    EXPECT_NE(out_.find("access: ......\r\n"), std::string::npos) << "a dot for each character" << out_;
    EXPECT_EQ(out_.find("sEcReT"), std::string::npos);
}

// The message shows one star for each typed character, five for zebra. The upper-case form is
// searched for as well, since a password that is compared without regard to case could leak in
// either form.
TEST_F(Security, AWrongPasswordIsRefusedAndNeverShownOrLogged) {
    keys("zebra\r");
    EXPECT_FALSE(check(",*.GIF,10,SECRET\r\n", "PIX\\CAT.GIF"));
    EXPECT_NE(out_.find("Incorrect password (*****) for (*.GIF)"), std::string::npos) << out_;
    std::string log = caller_log();
    EXPECT_NE(log.find("      Incorrect password (*****) for (*.GIF)"), std::string::npos) << log;
    for (const std::string& s : {out_, log, screen()}) {
        EXPECT_EQ(s.find("zebra"), std::string::npos) << s;
        EXPECT_EQ(s.find("ZEBRA"), std::string::npos) << s;
    }
}

// The keys arrive in three steps so that the redraw happens in the middle of the password. The new
// line must show three dots for "zeb", and the fourth dot expected here comes from the "r" typed
// afterwards. The stored current line is checked too, so the clear text must not be kept there
// either.
TEST_F(Security, ARedrawnPasswordLineShowsDots) {
    keys("zeb");
    at_ms(1000, [this] { keys("\x0b"); });  // Ctrl-K: the line is drawn again
    at_ms(2000, [this] { keys("ra\r"); });
    EXPECT_FALSE(check(",*.GIF,10,SECRET\r\n", "PIX\\CAT.GIF"));
    EXPECT_NE(out_.find("^K\r\n\rEnter password for (*.GIF) access: ...."), std::string::npos) << out_;
    EXPECT_NE(out_.find("Incorrect password (*****) for (*.GIF)"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("zeb"), std::string::npos) << out_;
    EXPECT_EQ(screen().find("zeb"), std::string::npos) << screen();
    EXPECT_EQ(display_state().current_line.view().find("zeb"), std::string::npos);
}

// No keys are queued, because these two words in the password field, in either case, stand for no
// password at all. They do not lift the level: 30 is still above 20.
TEST_F(Security, FreeAndNotimeAskForNoPassword) {
    EXPECT_TRUE(check(",*.ZIP,10,FREE\r\n", "A.ZIP"));
    EXPECT_TRUE(check(",*.ZIP,10,notime\r\n", "A.ZIP"));
    EXPECT_EQ(out_.find("Enter password"), std::string::npos);
    EXPECT_FALSE(check(",*.ZIP,30,NOTIME\r\n", "A.ZIP")) << "the level still counts";
}

TEST_F(Security, OnlyTheFirstFittingEntryCounts) {
    EXPECT_TRUE(check(",*.ZIP,10,\r\n,*.*,90,\r\n", "A.ZIP"));
    EXPECT_FALSE(check(",*.*,90,\r\n,*.ZIP,10,\r\n", "A.ZIP"));
}

// An entry with a directory fits only files in that directory, so a name given without one passes
// by the entry.
TEST_F(Security, TheDirectoryFieldLimitsAnEntry) {
    const std::string list = "gen\\,*.*,90,\r\n";  // upper-cased, trailing backslash removed
    EXPECT_FALSE(check(list, "GEN\\NEWS.ZIP"));
    EXPECT_FALSE(check(list, "gen\\news.zip")) << "DOS names know no letter case";
    EXPECT_TRUE(check(list, "DOC\\NEWS.ZIP"));
    EXPECT_TRUE(check(list, "NEWS.ZIP")) << "no directory at all";
}

// An empty directory field fits a file in whatever directory it is.
TEST_F(Security, EverySpellingOfAPathFindsItsEntry) {
    const std::string list = ",SECRET.TXT,90,\r\n";
    EXPECT_FALSE(check(list, "C:\\PCB\\GEN\\SECRET.TXT"));
    EXPECT_FALSE(check(list, "GEN\\SECRET.TXT")) << "a relative path";
    EXPECT_FALSE(check(list, "gen/secret.txt")) << "forward slashes, lower case";
    EXPECT_NE(out_.find("Insufficient Download Security for (SECRET.TXT)"), std::string::npos) << out_;
}

struct Spelling {
    const char* entry_dir;
    const char* file;
    bool refused;
};

class Spellings : public Security, public ::testing::WithParamInterface<Spelling> {};

// Directories are compared in one spelling: doubled separators, "." and
// ".." worked out on both sides.
TEST_P(Spellings, DirectoriesInAnySpelling) {
    const Spelling& s = GetParam();
    // Level 90 is out of reach for this caller, so a refusal means that the entry fitted and a
    // pass means that it did not.
    EXPECT_EQ(check(std::string(s.entry_dir) + ",SECRET.TXT,90,\r\n", s.file), !s.refused) << s.entry_dir << " " << s.file;
}

// For example, C:\PCB\DOC\..\GEN loses DOC and becomes C:\PCB\GEN, and a ".." at the root stays at
// the root. The whole directory must match, not just its beginning, so GEN\SUB is not covered by
// an entry for GEN.
INSTANTIATE_TEST_SUITE_P(
    Paths, Spellings,
    ::testing::Values(Spelling{"C:\\PCB\\GEN", "C:\\PCB\\GEN\\SECRET.TXT", true},
                      Spelling{"C:\\PCB\\GEN", "C:\\PCB\\GEN\\\\SECRET.TXT", true},
                      Spelling{"C:\\PCB\\GEN", "C:\\PCB\\GEN\\.\\SECRET.TXT", true},
                      Spelling{"C:\\PCB\\GEN", "C:\\PCB\\DOC\\..\\GEN\\SECRET.TXT", true},
                      Spelling{"C:\\PCB\\GEN", "c:/pcb//gen/./secret.txt", true},
                      Spelling{"C:\\PCB\\GEN", "C:\\..\\PCB\\GEN\\SECRET.TXT", true},
                      Spelling{"C:\\PCB\\DOC\\..\\GEN\\", "C:\\PCB\\GEN\\SECRET.TXT", true},
                      Spelling{"C:\\PCB\\\\GEN\\.", "C:\\PCB\\GEN\\SECRET.TXT", true},
                      Spelling{"C:\\", "C:\\.\\SECRET.TXT", true},
                      Spelling{"C:\\PCB\\GEN", "C:\\PCB\\GEN\\..\\DOC\\SECRET.TXT", false},
                      Spelling{"C:\\PCB\\GEN", "C:\\PCB\\GEN\\SUB\\SECRET.TXT", false}));

TEST_F(Security, AnEmptyPatternFitsNoFile) {
    EXPECT_TRUE(check(",,90,\r\n", "A.ZIP"));
}

// The refusal names *.TXT, which shows that the second entry made it; the *.* entry would have
// named READ.TXT. READ.ZIP passes because the first entry, though its pattern fits, is held off by
// its directory.
TEST_F(Security, CommentsAndOverLongFieldsReadAsTheRecordReaderReadsThem) {
    const std::string list = "# file security for the door\r\n" +
                             std::string(70, 'D') + ",*.*,90,\r\n"  // an over-long directory: fits nothing here
                             "  ,  *.TXT,50,\r\n";                  // blanks before fields are skipped
    EXPECT_FALSE(check(list, "DOC\\READ.TXT"));
    EXPECT_NE(out_.find("Insufficient Download Security for (*.TXT)"), std::string::npos) << out_;
    EXPECT_TRUE(check(list, "DOC\\READ.ZIP"));
}

TEST_F(Security, MissingFieldsAtTheEndReadAsTheEndOfTheFile) {
    // The last entry has no level and no password: level 0 and the
    // end-of-file text as a password that nobody can type.
    keys("x\r");
    EXPECT_FALSE(check(",*.TXT", "A.TXT"));
    EXPECT_NE(out_.find("Enter password for (*.TXT) access: "), std::string::npos) << out_;
}

// An unreadable list must not count as an empty one, which would allow every file. The call goes
// through run() so that the test can see the door's exit code, 99, and then read the reason from
// the error file.
TEST_F(Security, AMissingListEndsTheDoor) {
    EXPECT_EQ(run([] { bc::file_security_check("A.ZIP", "NOSUCH.LST"); }), 99);
    EXPECT_NE(read_file("$door.err").find("Can't open"), std::string::npos) << read_file("$door.err");
}

// ---- display requests --------------------------------------------------------------------

class DispRequest : public Security {
protected:
    // disp_request() takes only a file name, so the list has to be set in the configuration.
    // NEWS.TXT stands in no entry and is free, SECRET.TXT fails on its level, and PRIVATE.TXT
    // depends on its password.
    void SetUp() override {
        Security::SetUp();
        bc::savestr(pcbfiles_state().cfg.file_security_list, "FSEC.LST");
        write_file("FSEC.LST", ",SECRET.TXT,90,\r\n,PRIVATE.TXT,10,OPEN\r\n");
        write_file("NEWS.TXT", "Today's news.\r\n");
        write_file("SECRET.TXT", "Top secret.\r\n");
        write_file("PRIVATE.TXT", "Members only.\r\n");
    }
    std::string request(const std::string& name) {
        capture_output();
        bc::disp_request(name);
        return captured();
    }
};

// Answers the caller has stacked must survive the display, so that the next prompt can still use
// them.
TEST_F(DispRequest, AFileTheCallerMayHaveIsShownAndTheAnswersKept) {
    input_state().answer_line = "Q NEXT";
    std::string out = request("NEWS.TXT");
    EXPECT_NE(out.find("Today's news."), std::string::npos) << out;
    EXPECT_EQ(input_state().answer_line.view(), "Q NEXT");
}

TEST_F(DispRequest, AMissingFileIsRejected) {
    pcbfiles_state().ansi_on = true;
    std::string out = request("NOSUCH.TXT");
    EXPECT_NE(out.find("\x1b[0;1;37mRejected DISP request: NOSUCH.TXT"), std::string::npos) << out;
    EXPECT_NE(caller_log().find("      Rejected DISP request: NOSUCH.TXT"), std::string::npos);
}

// Two messages are expected: the reason from the security check, then the rejection of the
// request. The file's text must not appear.
TEST_F(DispRequest, AFileAboveTheCallersLevelIsRejected) {
    std::string out = request("SECRET.TXT");
    EXPECT_NE(out.find("Insufficient Download Security for (SECRET.TXT)"), std::string::npos) << out;
    EXPECT_NE(out.find("Rejected DISP request: SECRET.TXT"), std::string::npos) << out;
    EXPECT_EQ(out.find("Top secret."), std::string::npos) << out;
}

TEST_F(DispRequest, APasswordOpensTheFile) {
    keys("open\r");
    EXPECT_NE(request("PRIVATE.TXT").find("Members only."), std::string::npos);
    // A right password holds for one request only; the second request asks again and is rejected.
    keys("shut\r");
    std::string out = request("PRIVATE.TXT");
    EXPECT_EQ(out.find("Members only."), std::string::npos) << out;
    EXPECT_NE(out.find("Rejected DISP request: PRIVATE.TXT"), std::string::npos) << out;
}

}  // namespace
