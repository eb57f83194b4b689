#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispfile/display_file.h"
#include "display/display_state.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/dos/dos.h"
#include "runtime/util.h"
#include "support/scripted.h"

namespace {

using bc::pcbfiles_state;
using bc::display_state;
using bc::input_state;
using bc::lifecycle_state;

class DisplayFile : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
        pcbfiles_state().security_level = 20;
        pcbfiles_state().user_name = "JOHN DOE";
        lifecycle_state().mode_letter = 'K';  // no time-left text at a pause
        bc::set_sys_int(bc::SYS_TIME_ALLOWED, 600);
        bc::set_sys_int(bc::SYS_LOGON_MINUTE, 12 * 60);
        bct::fs::create_directory(path("GEN"));
    }
    std::string show(const std::string& name, int mode = bc::DISPLAY_TEXT) {
        capture_output();
        bc::display_file(name, mode);
        return captured();
    }
    // The rows of the local screen that hold text, one per line.
    std::string shown_rows() const {
        std::string s = screen();
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
};

// ---- choosing the variant --------------------------------------------------

TEST_F(DisplayFile, TriesTheVariantsInTheirOrder) {
    pcbfiles_state().ansi_on = true;
    pcbfiles_state().language = ".SPA";
    const std::vector<std::string> order = {"020SG.SPA", "NEWSG.SPA", "020SG", "NEWSG",
                                            "020S.SPA",  "NEWS.SPA",  "020S",  "NEWS"};
    for (const std::string& f : order) write_file("GEN/" + f, "this is " + f + "\r\n");
    for (const std::string& f : order) {
        std::string out = show("GEN\\NEWS");
        EXPECT_NE(out.find("this is " + f + "\r\n"), std::string::npos) << "expected " << f << ", got " << out;
        bct::fs::remove(path("GEN/" + f));
    }
    std::string out = show("GEN\\NEWS");
    EXPECT_EQ(out.find("this is"), std::string::npos) << "no variant left: nothing is shown";
}

struct VariantCase {
    const char* what;
    bool ansi;
    const char* language;
    std::int16_t level;
    const char* base;
    std::vector<std::string> files;
    const char* chosen;  // empty: nothing shown
};

class Variants : public DisplayFile, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(Variants, PickTheFileThatSuitsTheCaller) {
    const VariantCase& c = GetParam();
    pcbfiles_state().ansi_on = c.ansi;
    pcbfiles_state().language = c.language;
    pcbfiles_state().security_level = c.level;
    for (const std::string& f : c.files) write_file("GEN/" + f, "[" + f + "]\r\n");
    std::string out = show(std::string("GEN\\") + c.base);
    if (*c.chosen)
        EXPECT_NE(out.find(std::string("[") + c.chosen + "]"), std::string::npos) << c.what << ": " << out;
    else
        EXPECT_EQ(out.find('['), std::string::npos) << c.what << ": " << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Variants,
    ::testing::Values(
        VariantCase{"ANSI off never tries G", false, "", 20, "NEWS", {"NEWSG", "020SG", "NEWS"}, "NEWS"},
        VariantCase{"ANSI on prefers G", true, "", 20, "NEWS", {"NEWSG", "NEWS"}, "NEWSG"},
        VariantCase{"language before plain", false, ".SPA", 20, "NEWS", {"NEWS", "NEWS.SPA"}, "NEWS.SPA"},
        VariantCase{"ANSI off with a language", false, ".SPA", 20, "NEWS", {"NEWSG.SPA", "NEWS"}, "NEWS"},
        VariantCase{"level text padded to three", false, "", 5, "NEWS", {"005S", "NEWS"}, "005S"},
        VariantCase{"a longer level text", false, "", 110, "NEWS", {"110S", "NEWS"}, "110S"},
        VariantCase{"a digit third: no level variant", false, "", 20, "AB1CD", {"020CD", "AB1CD"}, "AB1CD"},
        VariantCase{"short names: no level variant", false, "", 20, "NWS", {"020", "NWS"}, "NWS"},
        VariantCase{"eight letters lose the G", true, "", 20, "BULLETIN", {"020LETIN", "BULLETIN"}, "020LETIN"},
        VariantCase{"eight letters, G plain", true, "", 20, "BULLETIN", {"BULLETIN"}, "BULLETIN"},
        VariantCase{"an extension of its own", false, "", 20, "MENU.TXT", {"020U.TXT", "MENU.TXT"}, "020U.TXT"},
        VariantCase{"no file at all", true, ".SPA", 20, "NEWS", {}, ""}));

// ---- what a line becomes ----------------------------------------------------------

// With folders set (a node the door keeps itself), a name without a folder
// is looked for in each folder in turn, all its variants in one before the
// next; never in the current folder. A name with a folder stays as it is.
TEST_F(DisplayFile, ANameWithoutAFolderIsLookedForInTheSysopsFolders) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // relative to the current folder
        const char* name;
        const char* chosen;  // empty: nothing shown
    };
    const Case cases[] = {
        {"the node's own first", {"DATA/NODE1/QUOCHAT", "DATA/QUOCHAT", "QUOCHAT"}, "QUOCHAT", "DATA/NODE1/QUOCHAT"},
        {"then the data folder", {"DATA/QUOCHAT", "QUOCHAT"}, "QUOCHAT", "DATA/QUOCHAT"},
        {"a folder's plain name before the next one's variant", {"DATA/NODE1/QUOCHAT", "DATA/QUOCHATG"}, "QUOCHAT",
         "DATA/NODE1/QUOCHAT"},
        {"never the current folder", {"QUOCHAT"}, "QUOCHAT", ""},
        {"a name with a folder as given", {"GEN/QUOCHAT", "DATA/QUOCHAT"}, "GEN\\QUOCHAT", "GEN/QUOCHAT"},
    };
    pcbfiles_state().ansi_on = true;
    bc::set_sysop_file_folders({"DATA\\NODE1", "DATA"});
    for (const Case& k : cases) {
        bct::fs::remove_all(path("DATA"));
        bct::fs::remove_all(path("GEN"));
        bct::fs::remove(path("QUOCHAT"));
        bct::fs::create_directories(path("DATA/NODE1"));
        bct::fs::create_directories(path("GEN"));
        for (const std::string& f : k.files) write_file(f, "this is " + f + "\r\n");
        std::string out = show(k.name);
        if (*k.chosen)
            EXPECT_NE(out.find(std::string("this is ") + k.chosen + "\r\n"), std::string::npos) << k.what << ": " << out;
        else
            EXPECT_EQ(out.find("this is"), std::string::npos) << k.what << ": " << out;
    }
}

TEST_F(DisplayFile, BytesReachTheCallerAsTheyAre) {
    const std::string bytes = "one\r\ntwo\x01\xB0\xDB\r\n";
    write_file("GEN/PLAIN", bytes);
    EXPECT_EQ(show("GEN\\PLAIN"), bytes);
}

struct BadInput {
    const char* what;
    std::string content;
    std::string sent;
};

class BadInputs : public DisplayFile, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, ShowWhatTheLinesHold) {
    write_file("GEN/BAD", GetParam().content);
    EXPECT_EQ(show("GEN\\BAD"), GetParam().sent) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputs,
    ::testing::Values(BadInput{"no final line end", "one\r\ntwo", "one\r\ntwo"},
                      BadInput{"lone CRs are dropped", "abc\rdef\r\n", "abcdef\r\n"},
                      BadInput{"LF alone ends a line", "a\nb\n", "a\r\nb\r\n"},
                      BadInput{"NUL bytes go through", std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5)},
                      BadInput{"Ctrl-Z ends the file", "one\r\ntwo\x1Athree\r\n", "one\r\ntwo"},
                      BadInput{"an empty file", "", ""},
                      BadInput{"broken colour codes vanish", "A@XZZB\r\n", "AB\r\n"},
                      BadInput{"a code cut by the line end", "ab@X7\r\n", "ab@x7\r\n"},
                      BadInput{"colour codes without ANSI", "@X1Fhi\r\n", "hi\r\n"}));

TEST_F(DisplayFile, ColourCodesBecomeSequencesForAnAnsiCaller) {
    pcbfiles_state().ansi_on = true;
    write_file("GEN/COLOUR", "@X1Fblue@X07 grey\r\n");
    EXPECT_EQ(show("GEN\\COLOUR"), "\x1b[0m\x1b[0;1;44mblue\x1b[0m grey\r\n");
    EXPECT_EQ(attr(1, 1), 0x1F) << "bright white on blue";
    EXPECT_EQ(attr(6, 1), 0x07);
}

TEST_F(DisplayFile, ColourCodesAreConvertedAsTheFileIsReadEvenWithoutMacros) {
    // After $NOMACS$ only the reader converts; a code that is none vanishes.
    pcbfiles_state().ansi_on = true;
    write_file("GEN/RAW", "$NOMACS$\r\n@X1Fblue@X1fx @USER@\r\n");
    EXPECT_EQ(show("GEN\\RAW"), "\x1b[0m\r\n\x1b[0;1;44mbluex @USER@\r\n");
}

TEST_F(DisplayFile, LongLinesArriveInPiecesWithoutLineEnds) {
    // A macro inside the first 251 characters is expanded; one that the cut
    // at 251 splits stays as written.
    std::string line = "@USER@" + std::string(242, 'a') + "@USER@" + std::string(346, 'b');
    ASSERT_EQ(line.size(), 600u);
    write_file("GEN/LONG", line + "\r\nnext\r\n");
    std::string out = show("GEN\\LONG");
    EXPECT_EQ(out, "JOHN DOE" + std::string(242, 'a') + "@USER@" + std::string(346, 'b') + "\r\nnext\r\n");
    EXPECT_EQ(display_state().line_count, 2) << "the long line counts once";
}

struct PieceCase {
    const char* what;
    std::string content;
    std::string sent;
};

class CodesAtTheCut : public DisplayFile, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(CodesAtTheCut, ACodeOrMacroIsConvertedOnlyWithinOnePiece) {
    write_file("GEN/CUT", GetParam().content);
    EXPECT_EQ(show("GEN\\CUT"), GetParam().sent) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodesAtTheCut,
    ::testing::Values(PieceCase{"a code that ends at the cut", std::string(247, 'a') + "@X1Fbc\r\n",
                                std::string(247, 'a') + "bc\r\n"},
                      PieceCase{"a code the cut splits", std::string(248, 'a') + "@X1Fbc\r\n",
                                std::string(248, 'a') + "@x1Fbc\r\n"},
                      PieceCase{"an @ before a long run", "x@" + std::string(300, 'y') + "\r\n",
                                "x@" + std::string(300, 'y') + "\r\n"},
                      PieceCase{"codes back to back", "@X07@X1Fab@\r\n", "ab@\r\n"},
                      PieceCase{"a macro that ends at the second cut",
                                std::string(251, 'a') + std::string(245, 'b') + "@USER@\r\n",
                                std::string(251, 'a') + std::string(245, 'b') + "JOHN DOE\r\n"},
                      PieceCase{"a macro the second cut splits",
                                std::string(251, 'a') + std::string(247, 'b') + "@USER@\r\n",
                                std::string(251, 'a') + std::string(247, 'b') + "@USER@\r\n"}));

TEST_F(DisplayFile, NoMacsSwitchesMacrosOffAndOn) {
    write_file("GEN/MACS", "@USER@\r\n$NOMACS$\r\n@USER@\r\n$NOMACS$\r\n@USER@\r\n");
    EXPECT_EQ(show("GEN\\MACS"), "JOHN DOE\r\n\r\n@USER@\r\n\r\nJOHN DOE\r\n");
}

TEST_F(DisplayFile, ScreenModeShowsLinesThroughTheMessagePath) {
    write_file("GEN/SCREEN", ";hello @USER@\r\n;;\r\n");
    EXPECT_EQ(show("GEN\\SCREEN", bc::DISPLAY_SCREEN), " hello JOHN DOE\r\n ;\r\n");
}

// ---- the ANSI screen ----------------------------------------------------------------

TEST_F(DisplayFile, AnAnsiScreenReachesTheCallerUnchangedAndTheLocalScreenDrawsIt) {
    pcbfiles_state().ansi_on = true;
    const std::string top = "\xC9" + std::string(9, '\xCD') + "\xBB";
    const std::string bottom = "\xC8" + std::string(9, '\xCD') + "\xBC";
    const std::string art = "\x1b[2J\x1b[1;1H\x1b[0;1;37;44m" + top + "\r\n" +       // box top, white on blue
                            "\xBA\x1b[1;33m Bellcote\x1b[1;37m\xBA\r\n" +                // yellow inside
                            bottom + "\r\n" +                                            //
                            "\x1b[0m\x1b[6;20H\x1b[0;32mMenu\x1b[s\x1b[8;3H\x1b[0;1;31mRed\x1b[u!\r\n";
    write_file("GEN/ART", art);
    std::string out = show("GEN\\ART");
    EXPECT_EQ(out, "\x1b[0m" + art) << "the caller gets the file's bytes";

    EXPECT_EQ(row(1), top);
    EXPECT_EQ(row(2), "\xBA Bellcote\xBA");
    EXPECT_EQ(row(3), bottom);
    EXPECT_EQ(attr(1, 1), 0x1F);
    EXPECT_EQ(attr(3, 2), 0x1E) << "yellow on blue";
    EXPECT_EQ(attr(11, 2), 0x1F);
    EXPECT_EQ(row(6), std::string(19, ' ') + "Menu!") << "saved and restored cursor";
    EXPECT_EQ(attr(20, 6), 0x02);
    EXPECT_EQ(row(8), "  Red");
    EXPECT_EQ(attr(3, 8), 0x0C);
}

// ---- help files -------------------------------------------------------------------------

const char* const HELP =
    "Welcome to the help.\r\n"
    ":CHAT\r\n"
    "Chat text.\r\n"
    "~\r\n"
    ":CHAT NODES\r\n"
    "Nodes text.\r\n"
    "~\r\n"
    ":FLAGS\r\n"
    "Flags text.\r\n"
    "~\r\n";

TEST_F(DisplayFile, HelpShowsATopicThenItsSubtopic) {
    write_file("HELPME", HELP);
    input_state().answer_line = "CHAT";
    keys("nodes\r\r");
    bc::show_help("HELPME");
    std::string s = screen();
    std::size_t chat = s.find("Chat text.");
    std::size_t ask1 = s.find("[CHAT] Subtopic: (Enter)=none? nodes");
    std::size_t nodes = s.find("Nodes text.");
    std::size_t ask2 = s.find("[CHAT NODES] Subtopic: (Enter)=none?");
    ASSERT_NE(chat, std::string::npos) << s;
    ASSERT_NE(ask1, std::string::npos) << s;
    ASSERT_NE(nodes, std::string::npos) << s;
    ASSERT_NE(ask2, std::string::npos) << s;
    EXPECT_LT(chat, ask1);
    EXPECT_LT(ask1, nodes);
    EXPECT_LT(nodes, ask2);
    EXPECT_EQ(s.find("Welcome"), std::string::npos) << s;
    EXPECT_EQ(s.find("Flags text."), std::string::npos) << s;
    EXPECT_EQ(s.find(":CHAT"), std::string::npos) << "markers are not shown";
    EXPECT_TRUE(input_state().answer_line.empty());
}

TEST_F(DisplayFile, APrefixFindsTheTopic) {
    write_file("HELPME", HELP);
    input_state().answer_line = "CH";
    keys("\r");
    bc::show_help("HELPME");
    EXPECT_NE(screen().find("[CHAT] Subtopic:"), std::string::npos) << screen();
}

TEST_F(DisplayFile, AnUnknownTopicShowsTheWholeFileFromTheTop) {
    write_file("HELPME", HELP);
    input_state().answer_line = "NOSUCH";
    keys("\r");
    bc::show_help("HELPME");
    std::string s = screen();
    std::size_t sorry = s.find("Sorry, help topic not available.");
    std::size_t intro = s.find("Welcome to the help.");
    std::size_t topic = s.find("Topic: (Enter)=none?");
    ASSERT_NE(sorry, std::string::npos) << s;
    ASSERT_NE(intro, std::string::npos) << s;
    ASSERT_NE(topic, std::string::npos) << s;
    EXPECT_LT(sorry, intro);
    EXPECT_LT(s.find("Chat text."), topic);
}

TEST_F(DisplayFile, TheTopicPromptStartsANewSearch) {
    write_file("HELPME", HELP);
    keys("flags\r\r");
    bc::show_help("HELPME");
    std::string s = screen();
    EXPECT_NE(s.find("Welcome to the help."), std::string::npos) << s;
    EXPECT_NE(s.find("[FLAGS] Subtopic:"), std::string::npos) << s;
    EXPECT_LT(s.find("Topic: (Enter)=none? flags"), s.find("Flags text.")) << s;
}

TEST_F(DisplayFile, ATopicAskedOnALastLineWithoutLineEndStillSearches) {
    write_file("HELPME", "Intro.\r\n:X\r\nX text.\r\n~");
    keys("x\r\r");
    bc::show_help("HELPME");
    std::string s = screen();
    EXPECT_NE(s.find("[X] Subtopic:"), std::string::npos) << s;
    EXPECT_EQ(s.find("Sorry"), std::string::npos) << s;
}

TEST_F(DisplayFile, HelpFilesWithoutTopicsNeverLoop) {
    write_file("NOTOPIC", "Just text.\r\n");
    input_state().answer_line = "X";
    bc::show_help("NOTOPIC");
    EXPECT_NE(screen().find("Sorry, help topic not available."), std::string::npos);
    EXPECT_NE(screen().find("Just text."), std::string::npos);

    write_file("TILDES", "~\r\n~\r\n~\r\n");
    input_state().answer_line = "X";
    keys("\r");
    bc::show_help("TILDES");
    EXPECT_NE(screen().find("Topic: (Enter)=none?"), std::string::npos);
}

TEST_F(DisplayFile, DoubleTildePausesAndStartsAgainUntilTheCallEnds) {
    write_file("AGAIN", "Round and round.\r\n~~\r\n");
    pcbfiles_state().cfg.keyboard_timeout = 1;
    keys("\r");  // the first pause is answered, the second times out
    bc::show_help("AGAIN");
    std::string s = screen();
    std::size_t first = s.find("Round and round.");
    ASSERT_NE(first, std::string::npos) << s;
    EXPECT_NE(s.find("Round and round.", first + 1), std::string::npos) << "the file starts again" << s;
    EXPECT_NE(s.find("Press (Enter) to continue:"), std::string::npos);
    EXPECT_TRUE(input_state().forced_logoff);
}

TEST_F(DisplayFile, HelpModeExpandsMacrosEvenWithNoMacs) {
    write_file("HELPME", "$NOMACS$\r\nHello @USER@\r\n");
    bc::show_help("HELPME");
    EXPECT_NE(screen().find("Hello JOHN DOE"), std::string::npos) << screen();
}

TEST_F(DisplayFile, HelpFileLineTurnsATextFileIntoHelp) {
    write_file("GEN/MIXED", "$HELPFILE$\r\nIntro @USER@\r\n:CHAT\r\nChat.\r\n~\r\n");
    keys("\r");
    bc::display_file("GEN\\MIXED", bc::DISPLAY_TEXT);
    std::string s = screen();
    EXPECT_EQ(s.find("$HELPFILE$"), std::string::npos) << s;
    EXPECT_NE(s.find("Intro JOHN DOE"), std::string::npos) << s;
    EXPECT_EQ(s.find(":CHAT"), std::string::npos) << "a marker line, not text" << s;
    EXPECT_NE(s.find("Topic: (Enter)=none?"), std::string::npos) << s;
}

// ---- result files ---------------------------------------------------------------------

TEST_F(DisplayFile, ResultLinesHideTheBbsDirectories) {
    env("NOCD", "1");
    pcbfiles_state().local_mode = false;
    write_file("RESULT", "Got C:\\PCB\\UP\\FILE.ZIP (D:/BBS/DL/A.ARC) ok\r\nx:\\ \r\n");
    EXPECT_EQ(show("RESULT", bc::DISPLAY_RESULT), "Got FILE.ZIP (A.ARC) ok \r\n  \r\n");
}

TEST_F(DisplayFile, ResultLinesKeepTheirPathsLocally) {
    write_file("RESULT", "Got C:\\PCB\\UP\\FILE.ZIP\r\n");
    EXPECT_EQ(show("RESULT", bc::DISPLAY_RESULT), "Got C:\\PCB\\UP\\FILE.ZIP \r\n");
}

TEST_F(DisplayFile, AResultLineWithoutLineEndHidesItsPathsToo) {
    env("NOCD", "1");
    pcbfiles_state().local_mode = false;
    write_file("RESULT", "Saved C:\\PCB\\UP\\FILE.ZIP");
    EXPECT_EQ(show("RESULT", bc::DISPLAY_RESULT), "Saved FILE.ZIP");
}

// ---- pauses, aborts, memory -----------------------------------------------------------------

std::string numbered_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}

TEST_F(DisplayFile, PausesAtAFullPageAndStopsOnNo) {
    bc::set_usr_byte(bc::USR_PAGE_LENGTH, 10);
    write_file("GEN/LONG", numbered_lines(40));
    keys("\rn\r");
    std::string out = show("GEN\\LONG");
    EXPECT_NE(out.find("line 11\r\n"), std::string::npos);
    EXPECT_NE(out.find("More:"), std::string::npos);
    EXPECT_NE(out.find("line 20\r\n"), std::string::npos) << "the first pause went on";
    EXPECT_EQ(out.find("line 22\r\n"), std::string::npos) << "the second pause stopped the listing";
}

TEST_F(DisplayFile, AStoppedListingShowsNothing) {
    write_file("GEN/NEWS", "text\r\n");
    display_state().line_count = 1000;
    EXPECT_EQ(show("GEN\\NEWS").find("text"), std::string::npos);
    display_state().line_count = 0;
    EXPECT_EQ(show("").size(), 0u);
}

TEST_F(DisplayFile, CtrlKAbortsTheListing) {
    write_file("GEN/LONG", numbered_lines(100));
    keys("\x0b");
    std::string out = show("GEN\\LONG");
    EXPECT_NE(out.find("^K"), std::string::npos);
    EXPECT_EQ(out.find("line 2\r\n"), std::string::npos);
    EXPECT_EQ(display_state().line_count, 1) << "the abort mark is cleared at the end";
}

TEST_F(DisplayFile, SmallBuffersReadTheFileInBlocks) {
    std::string content = numbered_lines(300);  // about 2.7 KB
    write_file("GEN/LONG", content);
    bc::dos_set_memory_pool(25);  // 400 bytes: a buffer of 100
    ASSERT_EQ(bc::largest_dos_block() / 4, 100u);
    EXPECT_EQ(show("GEN\\LONG"), content);
    bc::dos_set_memory_pool(25600);
    display_state().line_count = 0;
    EXPECT_EQ(show("GEN\\LONG"), content) << "and with the full buffer";
    std::string big = numbered_lines(900);  // more than one 4096-byte block
    write_file("GEN/BIG", big);
    display_state().line_count = 0;
    EXPECT_EQ(show("GEN\\BIG"), big);
}

TEST_F(DisplayFile, NoMemoryForABufferIsLogged) {
    bc::savestr(pcbfiles_state().cfg.caller_log_file, "CALLER.LOG");
    write_file("GEN/NEWS", "text\r\n");
    bc::dos_set_memory_pool(0);
    std::string out = show("GEN\\NEWS");
    EXPECT_NE(out.find("Can't allocate DISPLAY_FILE buffer!"), std::string::npos);
    EXPECT_EQ(out.find("text"), std::string::npos);
    EXPECT_NE(read_file("CALLER.LOG").find("      Can't allocate DISPLAY_FILE buffer!"), std::string::npos);
    bc::dos_set_memory_pool(25600);
}

TEST_F(DisplayFile, EveryPathClosesTheFile) {
    write_file("GEN/NEWS", "text\r\n");
    bc::dos_set_memory_pool(0);
    for (int i = 0; i < 25; ++i) bc::display_file("GEN\\NEWS", bc::DISPLAY_TEXT);
    bc::dos_set_memory_pool(25600);
    for (int i = 0; i < 25; ++i) bc::display_file("GEN\\NEWS", bc::DISPLAY_TEXT);
    EXPECT_NE(show("GEN\\NEWS").find("text"), std::string::npos) << "handles are not used up";
}

// ---- the callers' forms ------------------------------------------------------------------------

TEST_F(DisplayFile, KeepAnswerPutsTheTypedAheadAnswersBack) {
    write_file("GEN/WAIT", "before\r\n@WAIT@\r\nafter\r\n");
    input_state().answer_line = std::string(200, 'Q');
    keys("\r");
    bc::display_file_keep_answer("GEN\\WAIT");
    EXPECT_NE(screen().find("after"), std::string::npos);
    EXPECT_EQ(input_state().answer_line.view(), std::string(128, 'Q')) << "at most 128 characters are kept";
}

TEST_F(DisplayFile, TheLogoffScreenShowsAtAForcedLogoffWithoutPausing) {
    bc::set_usr_byte(bc::USR_PAGE_LENGTH, 10);
    write_file("GEN/LOGOFF", numbered_lines(30) + "@MORE@\r\n" + numbered_lines(3));
    input_state().forced_logoff = true;
    display_state().line_count = -10000;
    std::string out = show("GEN\\LOGOFF");
    EXPECT_NE(out.find("line 30\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("More:"), std::string::npos) << "no wait while the call ends";
}

TEST_F(DisplayFile, ALongLogoffScreenIsNotCutWhereItsLineCountReachesTheStopMarks) {
    write_file("GEN/LOGOFF", numbered_lines(12500));
    input_state().forced_logoff = true;
    display_state().line_count = -10000;
    std::string out = show("GEN\\LOGOFF");
    EXPECT_NE(out.find("line 12500\r\n"), std::string::npos) << out.substr(out.size() - 200);
}

TEST_F(DisplayFile, HelpAtAMorePauseShowsTheTopicStillTyped) {
    bc::set_usr_byte(bc::USR_PAGE_LENGTH, 10);
    write_file("QUOMORE", HELP);
    write_file("GEN/LONG", numbered_lines(40));
    keys("? chat\r\r");  // at the pause: help on CHAT; no subtopic
    keys("n\r");          // the pause again: stop
    std::string out = show("GEN\\LONG");
    std::size_t pause = out.find("More:");
    std::size_t chat = out.find("Chat text.");
    std::size_t again = out.find("More:", chat);
    ASSERT_NE(pause, std::string::npos) << out;
    ASSERT_NE(chat, std::string::npos) << out;
    ASSERT_NE(again, std::string::npos) << "the pause comes back after the help" << out;
    EXPECT_LT(pause, chat);
    EXPECT_EQ(out.find("Welcome"), std::string::npos) << out;
    EXPECT_EQ(out.find("line 12\r\n"), std::string::npos) << "the listing stopped" << out;
}

TEST_F(DisplayFile, HelpAtAMorePauseWithNothingTypedStartsAtTheTop) {
    bc::set_usr_byte(bc::USR_PAGE_LENGTH, 10);
    write_file("QUOMORE", HELP);
    write_file("GEN/LONG", numbered_lines(20));
    keys("?\r\r\r");  // help from the top, no topic, then go on
    std::string out = show("GEN\\LONG");
    EXPECT_NE(out.find("Welcome to the help."), std::string::npos) << out;
    EXPECT_NE(out.find("Topic:"), std::string::npos) << out;
    EXPECT_NE(out.find("line 20\r\n"), std::string::npos) << out;
}

}  // namespace
