// Rename that replaces an existing file (56h with AL = 01h), and the host
// file of a DOS name.
#include "platform/dos_fixture.h"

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

TEST_F(Replace, TheHostFileOfADosName) {
    write_file("tools/run.bat", "x");
    EXPECT_EQ(bc::dos_host_file("TOOLS\\RUN.BAT"), path("tools/run.bat").string());
    EXPECT_EQ(bc::dos_host_file("TOOLS\\NONE.BAT"), "");
    EXPECT_EQ(bc::dos_host_file("TOOLS"), "");  // a folder is not a file
    EXPECT_EQ(bc::dos_host_file("TOOLS\\*.BAT"), "");
    EXPECT_EQ(bc::dos_host_file(""), "");
}

}  // namespace
