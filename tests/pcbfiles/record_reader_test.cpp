// The record file reader on files of the test's folder.
#include <gtest/gtest.h>

#include <string>

#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/pcb_state.h"
#include "pcbfiles/record_reader.h"
#include "runtime/errors.h"
#include "support/scripted.h"

namespace {

using bc::pcbfiles_state;
using bc::lifecycle_state;

class Reader : public bct::Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
    }
    void TearDown() override {
        bc::close_record_file();
        Scripted::TearDown();
    }
    void open(const std::string& content) {
        write_file("LINES.TXT", content);
        bc::open_record_file("LINES.TXT");
        ASSERT_TRUE(lifecycle_state().open_ok);
    }
};

TEST_F(Reader, SettingTextsLoseLeadingBlanksAndComments) {
    open("  D:\\PCB\\MAIN  # main directory\r\n  abc  \r\n\tx#\r\n");
    EXPECT_EQ(bc::read_setting_text(256), "D:\\PCB\\MAIN");
    EXPECT_EQ(bc::read_setting_text(256), "abc  ");  // no comment: trailing blanks stay
    EXPECT_EQ(bc::read_setting_text(256), "x");
    EXPECT_EQ(bc::read_setting_text(256), bc::END_OF_FILE_TEXT);
}

TEST_F(Reader, ALongLineIsCutAndItsRestIsTheNextLine) {
    std::string line;
    for (int i = 0; i < 300; ++i) line += static_cast<char>('A' + i % 26);
    open(line + "\r\nnext\r\n");
    EXPECT_EQ(bc::read_line_text(256), line.substr(0, 255));
    // The 256th character is dropped with the cut.
    EXPECT_EQ(bc::read_line_text(256), line.substr(256));
    EXPECT_EQ(bc::read_line_text(5), "next");
    EXPECT_EQ(pcbfiles_state().record_line, 4);
}

TEST_F(Reader, CapacityCutsTheLine) {
    open("ABCDEFGHIJKL\r\n");
    EXPECT_EQ(bc::read_line_text(5), "ABCD");
    EXPECT_TRUE(bc::record_eof());
}

TEST_F(Reader, AfterTheEndEveryReadGivesTheEndOfFileText) {
    open("one\r\nlast");
    EXPECT_EQ(bc::read_line_text(255), "one");
    EXPECT_EQ(bc::read_line_text(255), "last");
    EXPECT_TRUE(bc::record_eof());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bc::read_line_text(255), "\x1A");
    EXPECT_EQ(bc::read_int_line(), 0);
    EXPECT_FALSE(bc::read_flag_line());
    EXPECT_EQ(bc::read_field(10), "\x1A");
}

// Ctrl-Z ends the file wherever it stands: at a line's start, inside a
// line (which keeps what came before it) or inside a field.
TEST_F(Reader, CtrlZInTheDataEndsTheFile) {
    open("one\r\n\x1Atwo\r\n");
    EXPECT_EQ(bc::read_line_text(255), "one");
    EXPECT_TRUE(bc::record_eof());
    EXPECT_EQ(bc::read_line_text(255), "\x1A");
}

TEST_F(Reader, CtrlZInsideALineEndsTheFile) {
    open("abc\x1A" "def\r\nnext\r\n");
    EXPECT_EQ(bc::read_line_text(255), "abc");
    EXPECT_TRUE(bc::record_eof());
    EXPECT_EQ(bc::read_line_text(255), bc::END_OF_FILE_TEXT);
    EXPECT_EQ(bc::read_field(10), bc::END_OF_FILE_TEXT);
}

TEST_F(Reader, CtrlZInsideAFieldEndsTheFile) {
    open("A,B\x1A" "C,D\r\n");
    EXPECT_EQ(bc::read_field(10), "A");
    EXPECT_EQ(bc::read_field(10), "B");
    EXPECT_TRUE(bc::record_eof());
    EXPECT_EQ(bc::read_field(10), bc::END_OF_FILE_TEXT);
    EXPECT_EQ(bc::read_line_text(255), bc::END_OF_FILE_TEXT);
}

struct IntCase {
    const char* line;
    int value;
};

class IntLines : public Reader, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IntLines, Value) {
    open(std::string(GetParam().line) + "\r\n");
    EXPECT_EQ(bc::read_int_line(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Numbers, IntLines,
                         ::testing::Values(IntCase{"  42", 42}, IntCase{"-7", -7}, IntCase{"+5", 5},
                                           IntCase{"abc", 0}, IntCase{"", 0}, IntCase{"12x", 0},
                                           IntCase{"42 ", 0}, IntCase{"-", 0}, IntCase{"32767", 32767},
                                           IntCase{"-32768", -32768}));

TEST_F(Reader, ANumberOutsideSixteenBitsIsARangeFault) {
    open("40000\r\n");
    bc::install_fault_handlers();
    EXPECT_EQ(run([] { bc::read_int_line(); }), 99);
    EXPECT_NE(read_file("$door.err").find("Runtime error: FATAL: Range check"), std::string::npos);
}

TEST_F(Reader, LongLinesHoldThirtyTwoBits) {
    open("123456789\r\n-40000\r\n1234567890\r\n");
    EXPECT_EQ(bc::read_long_line(), 123456789);
    EXPECT_EQ(bc::read_long_line(), -40000);
    EXPECT_EQ(bc::read_long_line(), 123456789);  // nine characters are read
}

TEST_F(Reader, Flags) {
    open("-1\r\n0\r\n 0\r\nYes\r\ny\r\nNo\r\n\r\n");
    std::vector<bool> got;
    for (int i = 0; i < 8; ++i) got.push_back(bc::read_flag_line());
    EXPECT_EQ(got, (std::vector<bool>{true, false, false, true, false, false, false, false}));
}

TEST_F(Reader, FieldsEndAtCommasLinesAndComments) {
    open(" A, B D ,#x\r\n  NEXT,LAST\r\nABCDEFGHIJKL,\r\n");
    EXPECT_EQ(bc::read_field(10), "A");
    EXPECT_EQ(bc::read_field(10), "B D ");
    EXPECT_EQ(bc::read_field(10), "NEXT");
    EXPECT_EQ(bc::read_field(10), "LAST");
    // An over-long field keeps its first m-1 characters and its last one.
    EXPECT_EQ(bc::read_field(10), "ABCDEFGHIL");
}

TEST_F(Reader, ALineFeedWithoutCarriageReturnBelongsToTheField) {
    open("AB\nCD,E");
    EXPECT_EQ(bc::read_field(10), "AB\nCD");
    EXPECT_EQ(bc::read_field(10), "E");
}

TEST_F(Reader, DirectoryAndNumberFields) {
    open("c:\\pcb\\gen\\, 12-34 ,x\r\n");
    EXPECT_EQ(bc::read_dir_field(), "C:\\PCB\\GEN");
    EXPECT_EQ(bc::read_int_field(), 1234);
    EXPECT_EQ(bc::read_int_field(), 0);
}

TEST_F(Reader, TheCommentCharacterCanChange) {
    pcbfiles_state().comment_char = ';';
    open("value ; note # kept\r\n");
    EXPECT_EQ(bc::read_setting_text(255), "value");
}

TEST_F(Reader, SkippedLinesCountAndNegativeSkipsNothing) {
    open("1\r\n2\r\n3\r\n4\r\n");
    bc::skip_lines(-3);
    bc::skip_lines(0);
    bc::skip_lines(2);
    EXPECT_EQ(bc::read_int_line(), 3);
}

TEST_F(Reader, TextCopiesAreStoredOnTheHeap) {
    open("C:\\PCB\\USERS  \r\n");
    bc::HeapText p = nullptr;
    bc::read_text_copy(p);
    EXPECT_EQ(bc::heap_text(p), "C:\\PCB\\USERS  ");
    bc::freestr(p);
}

TEST_F(Reader, AMissingOrUnnamedFileIsNotOpen) {
    bc::open_record_file("NOSUCH.TXT");
    EXPECT_FALSE(lifecycle_state().open_ok);
    EXPECT_TRUE(bc::record_eof());
    write_file("X", "1\r\n");
    bc::open_record_file("");
    EXPECT_FALSE(lifecycle_state().open_ok);
    EXPECT_EQ(screen().find("DOS error"), std::string::npos);
}

TEST_F(Reader, OpeningWhileOpenLogsAndMovesToTheNewFile) {
    bc::savestr(pcbfiles_state().cfg.caller_log_file, "CALLER");
    write_file("FIRST.TXT", "first\r\n");
    write_file("SECOND.TXT", "second\r\n");
    bc::open_record_file("FIRST.TXT");
    bc::open_record_file("SECOND.TXT");
    EXPECT_TRUE(lifecycle_state().open_ok);
    EXPECT_EQ(bc::read_line_text(255), "second");
    EXPECT_NE(read_file("CALLER").find("      ?READBAS: openfile SECOND.TXT during FIRST.TXT!"), std::string::npos);
    EXPECT_NE(screen().find("?READBAS: openfile SECOND.TXT during FIRST.TXT!"), std::string::npos);
}

TEST_F(Reader, ClosingFreesTheBufferAndTheHandle) {
    write_file("A.TXT", "a\r\n");
    std::uint32_t before = bc::largest_dos_block();
    for (int i = 0; i < 30; ++i) {
        bc::open_record_file("A.TXT");
        ASSERT_TRUE(lifecycle_state().open_ok) << i;  // handles would run out
        bc::close_record_file();
    }
    EXPECT_EQ(bc::largest_dos_block(), before);
    EXPECT_TRUE(bc::record_eof());
}

}  // namespace
