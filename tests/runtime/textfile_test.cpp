// Buffered text files: the open rules, buffering, append at the Ctrl-Z mark,
// the ordinary and the fast line readers.
#include <string>
#include <vector>

#include "platform/dos_fixture.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"
#include "runtime/textfile.h"

namespace bct {
namespace {

class TextFiles : public DosFixture {
protected:
    void SetUp() override {
        DosFixture::SetUp();
        mkdir("log");
        bc::assign_text(log_, "LOG\\DEBUG.OUT");
        ASSERT_EQ(bc::tf_rewrite(log_), 0);
        bc::runtime_state().fio.debug_output = &log_;
        bc::fio_init_retry_count();
    }
    void TearDown() override {
        bc::runtime_state().fio.debug_output = nullptr;
        if (bc::tf_is_open(log_)) bc::tf_close(log_);
        DosFixture::TearDown();
    }
    std::string debug_lines() {
        bc::runtime_state().fio.debug_output = nullptr;
        bc::tf_close(log_);
        return read_file("log/DEBUG.OUT");
    }
    // Every line of the file through read_line, up to the Ctrl-Z text.
    std::vector<std::string> fast_lines(const std::string& name, std::uint16_t capacity) {
        bc::TextFile f;
        bc::assign_text(f, name);
        EXPECT_EQ(bc::tf_reset(f), 0);
        std::vector<std::string> out;
        bc::Str255 t;
        for (int guard = 0; guard < 1000; ++guard) {
            bc::read_line(f, t, capacity);
            if (t == "\x1A") break;
            out.push_back(t.str());
        }
        bc::tf_close(f);
        return out;
    }

    bc::TextFile log_;
};

using V = std::vector<std::string>;

TEST_F(TextFiles, AssignPreparesTheRecordAndNamesTheFile) {
    bc::TextFile f;
    f.handle = 3;
    std::memset(f.name, 'x', sizeof f.name);
    std::string long_name(70, 'L');
    bc::assign_text(f, long_name);
    EXPECT_EQ(f.handle, -1);
    EXPECT_EQ(f.mode, bc::TF_CLOSED);
    EXPECT_EQ(f.buf_size, 128);
    EXPECT_EQ(f.buf_ptr, f.buffer);
    EXPECT_EQ(f.open_op, &bc::text_open);
    EXPECT_EQ(std::string(f.name), std::string(64, 'L'));
    for (std::size_t i = 64; i < sizeof f.name; ++i) EXPECT_EQ(f.name[i], 0);
    EXPECT_EQ(bc::runtime_state().fio.fio_name, std::string(64, 'L'));
}

TEST_F(TextFiles, OpeningAMissingFileForReadingGivesTwoSilently) {
    bc::TextFile f;
    bc::assign_text(f, "MISSING.TXT");
    EXPECT_EQ(bc::tf_reset(f), 2);
    EXPECT_FALSE(bc::tf_is_open(f));
    EXPECT_EQ(f.handle, -1);
    EXPECT_EQ(debug_lines(), "");
}

TEST_F(TextFiles, AFailedOpenNeverGivesZero) {
    bc::TextFile f;
    bc::assign_text(f, "NODIR\\X.TXT");
    EXPECT_EQ(bc::tf_rewrite(f), 0xFFFF);  // reported: AX is -1
    bc::host_env_put("RETRY_COUNT", "-1");
    bc::fio_init_retry_count();
    write_file("THERE.TXT", "x");
    bc::assign_text(f, "THERE.TXT");
    bc::runtime_state().fio.fio_regs.ax = 0;
    EXPECT_NE(bc::tf_reset(f), 0);  // no attempt was made at all
    EXPECT_FALSE(bc::tf_is_open(f));
    bc::TextFile never_assigned;
    EXPECT_NE(bc::tf_reset(never_assigned), 0);
}

TEST_F(TextFiles, WrittenLinesReachTheDiskAtTheCloseOrWhenTheBufferIsFull) {
    bc::TextFile f;
    bc::assign_text(f, "OUT.TXT");
    ASSERT_EQ(bc::tf_rewrite(f), 0);
    bc::tf_write_line(f, "one");
    bc::tf_write_line(f, "two");
    bc::tf_write(f, "three");
    EXPECT_EQ(fs::file_size(path("OUT.TXT")), 0u);
    bc::tf_write(f, std::string(120, 'x'));  // 138 characters so far
    EXPECT_EQ(fs::file_size(path("OUT.TXT")), 128u);
    bc::tf_close(f);
    EXPECT_EQ(read_file("OUT.TXT"), "one\r\ntwo\r\nthree" + std::string(120, 'x'));
}

TEST_F(TextFiles, RewriteEmptiesAnExistingFileAndTheRecordCanBeOpenedAgain) {
    write_file("OUT.TXT", "old old old");
    bc::TextFile f;
    bc::assign_text(f, "OUT.TXT");
    ASSERT_EQ(bc::tf_rewrite(f), 0);
    bc::tf_write_line(f, "new");
    bc::tf_close(f);
    EXPECT_EQ(read_file("OUT.TXT"), "new\r\n");
    ASSERT_EQ(bc::tf_reset(f), 0);
    bc::Str255 l;
    bc::tf_read_ln(f, l);
    EXPECT_EQ(l, "new");
    EXPECT_TRUE(bc::tf_eof(f));
    bc::tf_close(f);
}

TEST_F(TextFiles, AppendReplacesTheCtrlZMark) {
    struct Case {
        const char* what;
        std::string before, after;
    };
    std::string long_text(200, 'a');
    const Case cases[] = {
        {"mark at the end", "ABC\x1A", "ABCDEF\r\n"},
        {"no mark", "ABC\r\n", "ABC\r\nDEF\r\n"},
        {"mark in the last block of a long file", long_text + "\x1A", long_text + "DEF\r\n"},
        {"empty file", "", "DEF\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("Caller.Log", c.before);
        bc::TextFile f;
        bc::assign_text(f, "CALLER.LOG");
        ASSERT_EQ(bc::tf_append(f), 0);
        EXPECT_EQ(f.mode, bc::TF_OUTPUT);
        bc::tf_write_line(f, "DEF");
        bc::tf_close(f);
        EXPECT_EQ(read_file("Caller.Log"), c.after);
    }
}

TEST_F(TextFiles, AppendToAMissingFileCreatesIt) {
    bc::TextFile f;
    bc::assign_text(f, "$door.err");
    ASSERT_EQ(bc::tf_append(f), 0);
    bc::tf_write_line(f, "line");
    bc::tf_close(f);
    EXPECT_EQ(read_file("$door.err"), "line\r\n");
}

TEST_F(TextFiles, FastReaderSplitsLinesAndEndsWithCtrlZ) {
    struct Case {
        const char* what;
        std::string content;
        V lines;
    };
    const Case cases[] = {
        {"no final line end", "AB\r\nCD", V{"AB", "CD"}},
        {"empty file", "", V{}},
        {"LF only and stray CR", "A\nB\rC\n\n", V{"A", "BC", ""}},
        {"Ctrl-Z ends a line and is consumed", "AB\x1A" "CD\r\n", V{"AB", "CD"}},
        {"Ctrl-Z on its own ends the file", "AB\r\n\x1A" "CD", V{"AB"}},
        {"other bytes are kept", std::string("\x01\x7F\x80\xFF\t", 5) + "\r\n", V{std::string("\x01\x7F\x80\xFF\t", 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("F.TXT", c.content);
        EXPECT_EQ(fast_lines("F.TXT", 255), c.lines);
    }
}

TEST_F(TextFiles, FastReaderCutsALongLineAndDropsOneCharacter) {
    std::string l;
    for (int i = 1; i <= 200; ++i) l += static_cast<char>('0' + i % 10);
    write_file("LONG.TXT", l + "\r\nnext\r\n");
    V got = fast_lines("LONG.TXT", 128);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], l.substr(0, 128));
    EXPECT_EQ(got[1], l.substr(129));  // characters 130 to 200
    EXPECT_EQ(got[2], "next");
    // Exactly the capacity followed by the line end: nothing is lost.
    write_file("EXACT.TXT", std::string(128, 'e') + "\r\nz");
    EXPECT_EQ(fast_lines("EXACT.TXT", 128), (V{std::string(128, 'e'), "z"}));
}

TEST_F(TextFiles, FastReaderCrossesBufferRefills) {
    std::string content;
    V expect;
    for (int i = 0; i < 40; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), '-');
        expect.push_back(line);
        content += line + "\r\n";
    }
    ASSERT_GT(content.size(), 3u * 128);
    write_file("MANY.TXT", content);
    EXPECT_EQ(fast_lines("MANY.TXT", 255), expect);
    // A CR LF split over two blocks.
    std::string split = std::string(127, 'a') + "\r\nb";
    write_file("SPLIT.TXT", split);
    EXPECT_EQ(fast_lines("SPLIT.TXT", 255), (V{std::string(127, 'a'), "b"}));
}

TEST_F(TextFiles, FastAndOrdinaryReadingShareThePosition) {
    write_file("MIX.TXT", "first\r\nsecond\r\nthird\r\n");
    bc::TextFile f;
    bc::assign_text(f, "MIX.TXT");
    ASSERT_EQ(bc::tf_reset(f), 0);
    bc::Str255 l;
    bc::read_line(f, l, 255);
    EXPECT_EQ(l, "first");
    bc::tf_read_ln(f, l);
    EXPECT_EQ(l, "second");
    bc::read_line(f, l, 255);
    EXPECT_EQ(l, "third");
    EXPECT_TRUE(bc::tf_eof(f));
    bc::tf_close(f);
}

TEST_F(TextFiles, OrdinaryReaderStopsAtCtrlZAndCutsToTheText) {
    std::string longl(300, 'q');
    write_file("ORD.TXT", "a\r\nb\nc\r" + longl + "\r\nlast\x1Ajunk");
    bc::TextFile f;
    bc::assign_text(f, "ORD.TXT");
    ASSERT_EQ(bc::tf_reset(f), 0);
    V got;
    bc::Str255 l;
    while (!bc::tf_eof(f)) {
        bc::tf_read_ln(f, l);
        got.push_back(l.str());
    }
    EXPECT_EQ(got, (V{"a", "b", "c", std::string(255, 'q'), "last"}));
    bc::tf_close(f);
}

TEST_F(TextFiles, TruncateLeavesAnEmptyFile) {
    write_file("$DOOR.RES", "something");
    bc::truncate_file("$DOOR.RES");
    EXPECT_EQ(fs::file_size(path("$DOOR.RES")), 0u);
    bc::truncate_file("NEW.RES");
    EXPECT_TRUE(fs::exists(path("NEW.RES")));
    bc::truncate_file("NODIR\\X");
    EXPECT_NE(debug_lines().find("during [CREAT]"), std::string::npos);
}

TEST_F(TextFiles, WritesOnAReadFileAreIgnored) {
    write_file("R.TXT", "keep\r\n");
    bc::TextFile f;
    bc::assign_text(f, "R.TXT");
    ASSERT_EQ(bc::tf_reset(f), 0);
    bc::tf_write_line(f, "no");
    bc::tf_close(f);
    EXPECT_EQ(read_file("R.TXT"), "keep\r\n");
    EXPECT_EQ(bc::tf_close(f), 103);  // closed already
}

}  // namespace
}  // namespace bct
