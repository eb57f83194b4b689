// Commands through the host's POSIX shell: the caller's data reaches the
// command as data only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "input/input_state.h"
#include "lifecycle/close.h"
#include "lifecycle/lifecycle_state.h"
#include "lifecycle/startup.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_node.h"
#include "pcbfiles/pcb_state.h"

namespace {

using bc::pcbfiles_state;
using bc::input_state;
using bc::lifecycle_state;
namespace fs = std::filesystem;

// Runs commands through bc::run_command on a test node whose door is open, and judges them by the
// files they leave, the screen, the log or the door's state. SetUp starts and opens the door, so a
// caller is loaded before the first command. A test then changes the caller, the shell or the
// environment, writes batch files into the node directory and calls command(). Relative file names
// in a command land in that directory, where read_file finds them.
class Command : public pcbt::Node {
protected:
    void SetUp() override {
        Node::SetUp();
        env("NOCD", "1");
        set_time(10, 5);  // five minutes into the caller's hour
        ASSERT_EQ(run([this] {
                      start_door();
                      bc::open_door();
                  }),
                  -1);
    }
    // A result of -1 means only that run_command came back to the door: a command refused for its
    // length gives -1 as well.
    int command(const std::string& text) {
        return run([&] { bc::run_command(text); });
    }
    // A caller whose name and city are made to break out of a command.
    static void hostile_caller() {
        // The name holds separators, both kinds of quote and a $( ) substitution; the city adds
        // backticks and a star. Each touch names its own file, so a leftover P2 points to the
        // substitution.
        pcbfiles_state().user_name = "A;touch P1;\"'$(touch P2)";
        bc::set_usr_text(bc::USR_CITY, "`touch P3` *");
    }
    bool pwned() const {
        return fs::exists(path("P1")) || fs::exists(path("P2")) || fs::exists(path("P3"));
    }
};

TEST_F(Command, CallerDataIsPassedAsData) {
    hostile_caller();
    ASSERT_EQ(command("echo $NAME$ @CITY@ > OUT.TXT"), -1);
    EXPECT_FALSE(pwned());
    EXPECT_EQ(read_file("OUT.TXT"), "A;touch P1;\"'$(touch P2) `touch P3` *\n");
}

TEST_F(Command, InsideQuotesToo) {
    hostile_caller();
    // The name contains both quote marks, so a value pasted in as it is would end either kind of
    // quoted text. $NAME$ and @USER@ give the same name.
    ASSERT_EQ(command("echo \"[$NAME$]\" '[@USER@]' > OUT.TXT"), -1);
    EXPECT_FALSE(pwned());
    EXPECT_EQ(read_file("OUT.TXT"),
              "[A;touch P1;\"'$(touch P2)] [A;touch P1;\"'$(touch P2)]\n");
}

TEST_F(Command, AValueIsNeverReadAsAMacro) {
    // The name looks like two macros. It must come out untouched while the command's own $NODE$
    // becomes 1, so a value is not scanned again once it is in.
    pcbfiles_state().user_name = "@SYSTIME@ $NODE$";
    ASSERT_EQ(command("echo $NAME$ $NODE$ > OUT.TXT"), -1);
    EXPECT_EQ(read_file("OUT.TXT"), "@SYSTIME@ $NODE$ 1\n");
}

TEST_F(Command, OtherMacrosExpandInPlace) {
    ASSERT_EQ(command("echo @TIMELIMIT@ $CONFNUM$ > OUT.TXT"), -1);
    EXPECT_EQ(read_file("OUT.TXT"), "60 0\n");
}

TEST_F(Command, TheShellIsComspecWhenItNamesOne) {
    // $0 is the name the shell was started under. A DOS path in comspec falls back to /bin/sh; a
    // host shell such as /bin/bash is taken.
    ASSERT_EQ(command("echo \"$0\" > SHELL.TXT"), -1);
    EXPECT_EQ(read_file("SHELL.TXT"), "/bin/sh\n");
    lifecycle_state().comspec = "C:\\COMMAND.COM";
    ASSERT_EQ(command("echo \"$0\" > SHELL.TXT"), -1);
    EXPECT_EQ(read_file("SHELL.TXT"), "/bin/sh\n");
    if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash here";
    lifecycle_state().comspec = "/bin/bash";
    ASSERT_EQ(command("echo \"$0\" > SHELL.TXT"), -1);
    EXPECT_EQ(read_file("SHELL.TXT"), "/bin/bash\n");
}

TEST_F(Command, ADosBatchFileRunsAsTheHostFileItNames) {
    fs::create_directory(path("tools"));
    write_file("tools/logoff.bat", "echo \"$1|$2\" > ARGS.TXT\n");  // not executable
    hostile_caller();
    // The drive and the upper-case path must find tools/logoff.bat. The name has blanks of its own
    // yet arrives whole as $2; split at blanks, $2 would be just "A;touch".
    ASSERT_EQ(command("C:\\TOOLS\\LOGOFF.BAT first $NAME$"), -1);
    EXPECT_FALSE(pwned());
    EXPECT_EQ(read_file("ARGS.TXT"), "first|A;touch P1;\"'$(touch P2)\n");
}

TEST_F(Command, TheLogoffBatchWithDollarsInItsName) {
    // To a shell $$ is its process number, and dollars also mark the door's macros, so the file
    // name has to get past both unread.
    write_file("$$LOGOFF.BAT", "echo ran > RAN.TXT\n");
    ASSERT_EQ(command((lifecycle_state().system_dir + "\\$$LOGOFF.BAT").str()), -1);
    EXPECT_EQ(read_file("RAN.TXT"), "ran\n");
}

// A batch file written with DOS line ends runs as its commands say; the
// file itself is not changed.
struct DosBatch {
    const char* name;
    const char* text;
    const char* out;  // ran.txt afterwards
};

class DosLineEnds : public Command, public ::testing::WithParamInterface<DosBatch> {};

TEST_P(DosLineEnds, RunAsTheirCommandsSay) {
    const DosBatch& b = GetParam();
    write_file("$$LOGOFF.BAT", b.text);
    ASSERT_EQ(command((lifecycle_state().system_dir + "\\$$LOGOFF.BAT one").str()), -1);
    EXPECT_EQ(read_file("ran.txt"), b.out);
    EXPECT_EQ(read_file("$$LOGOFF.BAT"), b.text);
    // A CR left at the end of a line would become part of the redirect target and create a file
    // called "ran.txt\r", so the names in the directory are checked too.
    for (const auto& e : fs::directory_iterator(dir()))
        EXPECT_EQ(e.path().filename().string().find('\r'), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DosLineEnds,
    ::testing::Values(DosBatch{"CrLf", "echo ran > ran.txt\r\n", "ran\n"},
                      DosBatch{"CrLfAndCtrlZ", "echo a > ran.txt\r\necho \"$1\" >> ran.txt\r\n\x1a", "a\none\n"},
                      DosBatch{"LastLineWithoutLf", "echo a > ran.txt\r\necho b >> ran.txt\r", "a\nb\n"},
                      DosBatch{"ACrInsideALineStays", "printf 'a\rb' > ran.txt\r\n", "a\rb"},
                      DosBatch{"PlainLf", "echo ran > ran.txt\n", "ran\n"}),
    [](const ::testing::TestParamInfo<DosBatch>& i) { return std::string(i.param.name); });

TEST_F(Command, AProgramFileRunsItself) {
    write_file("PROG", "#!/bin/sh\necho \"prog $1\" > PROG.TXT\n");
    // Execute permission lets the host start the file through its #! line; logoff.bat above has
    // none and needs a shell to read it.
    fs::permissions(path("PROG"), fs::perms::owner_all);
    ASSERT_EQ(command("C:\\PROG one"), -1);
    EXPECT_EQ(read_file("PROG.TXT"), "prog one\n");
}

TEST_F(Command, ABareWordIsTheShellsEvenWhenAFileHasItsName) {
    write_file("echo", "#!/bin/sh\ntouch HIJACKED\n");
    fs::permissions(path("echo"), fs::perms::owner_all);
    write_file("LIST.BAT", "echo listed > LIST.TXT\n");
    // Had the node directory's own echo been run, HIJACKED would exist and OUT.TXT would be empty.
    ASSERT_EQ(command("echo hi > OUT.TXT"), -1);
    EXPECT_EQ(read_file("OUT.TXT"), "hi\n");
    EXPECT_FALSE(fs::exists(path("HIJACKED")));
    ASSERT_EQ(command("list.bat"), -1);  // a batch file needs no path
    EXPECT_EQ(read_file("LIST.TXT"), "listed\n");
}

TEST_F(Command, TheCommandLineLengthRule) {
    // "/e:1000 /c " and the text: 125 characters run, 126 do not.
    std::string head = "echo ";
    std::string tail = " > L.TXT";
    // The 11 is the length of "/e:1000 /c ". With 5 for head and 8 for tail, 101 x's bring the
    // line to 125 and 102 bring it to 126.
    std::string runs = head + std::string(125 - 11 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(runs.size() + 11, 125u);
    ASSERT_EQ(command(runs), -1);
    EXPECT_TRUE(fs::exists(path("L.TXT")));
    fs::remove(path("L.TXT"));
    std::string too_long = head + std::string(126 - 11 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(command(too_long), -1);
    EXPECT_FALSE(fs::exists(path("L.TXT")));
    EXPECT_TRUE(on_screen("WARNING: COMMAND LINE TOO LONG!"));
    EXPECT_TRUE(on_screen("PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES."));
}

TEST_F(Command, TheLengthCountsTheValues) {
    pcbfiles_state().user_name = std::string(30, 'N');
    std::string text = "echo $NAME$ $NAME$ $NAME$ $NAME$ > L.TXT";  // 40 characters, 136 expanded
    // With the 11 in front, the text counts 51 as written and 147 with the names filled in, so
    // only a count made after expansion refuses it.
    ASSERT_EQ(command(text), -1);
    EXPECT_TRUE(on_screen("WARNING: COMMAND LINE TOO LONG!"));
    EXPECT_FALSE(fs::exists(path("L.TXT")));
}

TEST_F(Command, AfterTheCommandItsAnswersAndResultAreTaken) {
    write_file("MAKE.BAT", "echo 'Y;N' > '$DOOR.CMD'; echo 'Result line' > '$DOOR.RES'\n");
    ASSERT_EQ(command("C:\\MAKE.BAT"), -1);
    EXPECT_EQ(input_state().answer_line, "Y;N");
    EXPECT_FALSE(fs::exists(path("$DOOR.CMD")));
    EXPECT_FALSE(fs::exists(path("$DOOR.RES")));
    EXPECT_TRUE(on_screen("Result line"));
}

TEST_F(Command, ExecsaveWritesTheFilesBeforeAndReadsThemAfter) {
    env("EXECSAVE", "ON");
    bc::set_usr_text(bc::USR_CITY, "BEFORE TOWN");
    // The command sees the caller's files as they stand, and changes the
    // city in the users file, which the door then reads back.
    write_file("SNAP.BAT",
               "cp PCBOARD.SYS SNAP.SYS; cp USERS SNAP.USR;"
               "printf 'AFTER TOWN ' | dd of=USERS bs=1 seek=425 conv=notrunc 2>/dev/null\n");
    // dd seeks to 425: 400 bytes of record 1 plus the city's offset of 25. The 11 characters of
    // 'AFTER TOWN ' cover BEFORE TOWN exactly, and notrunc keeps the rest of the file.
    ASSERT_EQ(command("C:\\SNAP.BAT"), -1);
    EXPECT_EQ(read_file("SNAP.SYS").substr(bc::SYS_FULL_NAME.offset, 8), "JOHN DOE");
    EXPECT_EQ(read_file("SNAP.USR").substr(400 + bc::USR_CITY.offset, 11), "BEFORE TOWN");
    EXPECT_EQ(bc::usr_text(bc::USR_CITY).view().substr(0, 11), "AFTER TOWN ");
}

// Only the exact value ON saves the files around a command.
class Execsave : public Command, public ::testing::WithParamInterface<const char*> {};

TEST_P(Execsave, OnlyExactlyOnSaves) {
    env("EXECSAVE", GetParam());
    bc::set_usr_text(bc::USR_CITY, "BEFORE TOWN");
    write_file("SNAP.BAT", "cp USERS SNAP.USR\n");
    // The batch file runs whatever EXECSAVE says; its copy of USERS shows whether the new city
    // reached the disk before the command.
    ASSERT_EQ(command("C:\\SNAP.BAT"), -1);
    bool saved = read_file("SNAP.USR").substr(400 + bc::USR_CITY.offset, 11) == "BEFORE TOWN";
    EXPECT_EQ(saved, std::string(GetParam()) == "ON");
}

INSTANTIATE_TEST_SUITE_P(Values, Execsave, ::testing::Values("ON", "on", "On", "ON ", "YES"));

TEST_F(Command, TheDebugLogShowsTheCommand) {
    // Capturing has to start before the command, or its log lines are missed. The log carries the
    // expanded text, JANE and not $NAME$.
    capture_output();
    pcbfiles_state().user_name = "JANE";
    ASSERT_EQ(command("true $NAME$"), -1);
    std::string out = captured();
    EXPECT_NE(out.find("COMMAND: true JANE"), std::string::npos) << out;
    EXPECT_NE(out.find("[BACK FROM SHELL]"), std::string::npos) << out;
}

}  // namespace
