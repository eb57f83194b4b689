// Find first / find next: DOS wildcards, attributes and the DTA.
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/dos_fixture.h"

namespace bct {
namespace {

class DosFind : public DosFixture {
protected:
    void SetUp() override {
        DosFixture::SetUp();
        bc::Regs r;
        r.ax = 0x1A00;
        bc::set_ds_dx(r, dta_);
        bc::msdos(r);
    }

    // Every name found for the pattern and mask, or the error as "#n".
    std::vector<std::string> find_all(const std::string& pattern, std::uint8_t mask) {
        std::vector<std::string> out;
        bc::Regs r;
        r.ax = 0x4E00;
        r.cx = mask;
        bc::set_ds_dx(r, pattern.c_str());
        bc::msdos(r);
        if (r.carry()) return {"#" + std::to_string(r.ax)};
        for (int guard = 0; guard < 100; ++guard) {
            out.emplace_back(reinterpret_cast<const char*>(dta_ + bc::DTA_NAME));
            r = bc::Regs{};
            r.ax = 0x4F00;
            bc::msdos(r);
            if (r.carry()) {
                EXPECT_EQ(r.ax, 18);
                break;
            }
        }
        return out;
    }

    unsigned char dta_[128] = {};
};

TEST_F(DosFind, WildcardsMatchAsDosDoes) {
    for (const char* n : {"Alpha.txt", "beta.TXT", "GAMMA", "delta.dat", "ab", "LongFileName.text", ".hidden"})
        write_file(n, "x");
    mkdir("Sub");
    using V = std::vector<std::string>;
    struct Case {
        const char* pattern;
        std::uint8_t mask;
        V names;
    };
    const Case cases[] = {
        {"*.*", 0x00, V{"AB", "ALPHA.TXT", "BETA.TXT", "DELTA.DAT", "GAMMA"}},
        {"*.*", 0x10, V{"AB", "ALPHA.TXT", "BETA.TXT", "DELTA.DAT", "GAMMA", "SUB"}},
        {"*", 0x00, V{"AB", "GAMMA"}},  // no extension only
        {"*.txt", 0x00, V{"ALPHA.TXT", "BETA.TXT"}},
        {"?ETA.*", 0x00, V{"BETA.TXT"}},
        {"A?", 0x00, V{"AB"}},
        {"A?C", 0x00, V{"#18"}},
        {"AB", 0x00, V{"AB"}},
        {"GA*.", 0x00, V{"GAMMA"}},
        {"D*.D?T", 0x00, V{"DELTA.DAT"}},
        {"*.TEX", 0x00, V{"#18"}},  // the long name is out of DOS's sight
        {"NONE.TXT", 0x00, V{"#2"}},
        {"SUB", 0x00, V{"#2"}},   // a folder needs 10h
        {"SUB", 0x10, V{"SUB"}},
        {"*.*", 0x08, V{"#18"}},  // the host has no volume label
        {"NODIR\\*.*", 0x00, V{"#3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(" mask ") + std::to_string(c.mask));
        EXPECT_EQ(find_all(c.pattern, c.mask), c.names);
    }
}

// A plain name is found exactly where an open finds it: as given, else as
// DOS reads a name longer than 8.3. A host path's names are taken as given.
TEST_F(DosFind, AFindAndAnOpenAgreeOnEveryName) {
    write_file("QUOXMORE", "base");
    write_file("Menu.Spa", "spanish");
    write_file("LongFileName.text", "long");
    struct Case { std::string name; const char* content; } cases[] = {
        {"QUOXMORE1", "base"},          {"quoxmore", "base"},          {"MENU.SPANISH", "spanish"},
        {"longfilename.TEXT", "long"},  {"NOSUCHNAME1", nullptr},      {"QUOX", nullptr},
        {path("QUOXMORE").string() + "1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int h = open(c.name, 0);
        bool found = find_all(c.name, 0).front().front() != '#';
        EXPECT_EQ(found, h >= 0);
        EXPECT_EQ(h >= 0, c.content != nullptr);
        if (h < 0) continue;
        char buf[16] = {};
        EXPECT_EQ(read(h, buf, sizeof buf - 1), static_cast<int>(std::strlen(c.content)));
        EXPECT_STREQ(buf, c.content);
        close(h);
    }
}

TEST_F(DosFind, SearchesInFoldersAndDrives) {
    write_file("Node/Files/One.Zip", "1");
    write_file("Node/Files/two.zip", "22");
    bc::host_env_put("BELLCOTE_DRIVE_F", path("Node").string());
    using V = std::vector<std::string>;
    EXPECT_EQ(find_all("NODE\\FILES\\*.ZIP", 0), (V{"ONE.ZIP", "TWO.ZIP"}));
    EXPECT_EQ(find_all("F:\\FILES\\T*.*", 0), (V{"TWO.ZIP"}));
    EXPECT_EQ(find_all("F:/files/", 0), (V{"#2"}));
    EXPECT_EQ(find_all("F:\\*.*", 0x10), (V{"FILES"}));
}

TEST_F(DosFind, DtaHoldsAttributeTimeDateSizeAndName) {
    write_file("Data.Bin", std::string(70000, 'd'));
    struct tm tm {};
    tm.tm_year = 2001 - 1900;
    tm.tm_mon = 6;
    tm.tm_mday = 4;
    tm.tm_hour = 9;
    tm.tm_min = 30;
    tm.tm_sec = 44;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(path("Data.Bin").c_str(), tv), 0);
    std::memset(dta_, 0xEE, sizeof dta_);
    ASSERT_EQ(find_all("DATA.BIN", 0), std::vector<std::string>{"DATA.BIN"});
    EXPECT_EQ(dta_[bc::DTA_ATTR], bc::DOSATTR_ARCHIVE);
    EXPECT_EQ(dta_[bc::DTA_TIME] | (dta_[bc::DTA_TIME + 1] << 8), (9 << 11) | (30 << 5) | 22);
    EXPECT_EQ(dta_[bc::DTA_DATE] | (dta_[bc::DTA_DATE + 1] << 8), (21 << 9) | (7 << 5) | 4);
    std::uint32_t size = dta_[26] | (dta_[27] << 8) | (dta_[28] << 16) | (std::uint32_t(dta_[29]) << 24);
    EXPECT_EQ(size, 70000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dta_ + 30)), "DATA.BIN");
    EXPECT_EQ(dta_[30 + 8], 0);
    EXPECT_EQ(dta_[30 + 12], 0);  // the name field is zero-filled
}

TEST_F(DosFind, TwoSearchesRunSideBySideInTheirOwnDtas) {
    for (const char* n : {"a1", "a2", "b1", "b2"}) write_file(n, "x");
    unsigned char other[128] = {};
    bc::Regs r;
    r.ax = 0x4E00;
    std::string pa = "A*", pb = "B*";
    bc::set_ds_dx(r, pa.c_str());
    bc::msdos(r);
    ASSERT_FALSE(r.carry());
    r = bc::Regs{};
    r.ax = 0x1A00;
    bc::set_ds_dx(r, other);
    bc::msdos(r);
    r = bc::Regs{};
    r.ax = 0x4E00;
    bc::set_ds_dx(r, pb.c_str());
    bc::msdos(r);
    ASSERT_FALSE(r.carry());
    EXPECT_STREQ(reinterpret_cast<char*>(other + 30), "B1");
    // Back to the first DTA: its search goes on where it was.
    r = bc::Regs{};
    r.ax = 0x1A00;
    bc::set_ds_dx(r, dta_);
    bc::msdos(r);
    r = bc::Regs{};
    r.ax = 0x4F00;
    bc::msdos(r);
    ASSERT_FALSE(r.carry());
    EXPECT_STREQ(reinterpret_cast<char*>(dta_ + 30), "A2");
    r = bc::Regs{};
    r.ax = 0x2F00;
    bc::msdos(r);
    EXPECT_EQ(bc::far_resolve(bc::FarPtr{r.es, r.bx}), static_cast<void*>(dta_));
}

TEST_F(DosFind, TheDefaultDtaIsThereBeforeAnyIsSet) {
    bc::Regs r;
    r.ax = 0x2F00;
    // A fresh platform: no DTA set yet.
    auto fresh = std::make_unique<bc::Platform>();
    bc::Platform* mine = &bc::pf();
    bc::platform_install(fresh.get());
    fresh->dos.cwd = dir_.string();
    write_file("x.txt", "x");
    bc::msdos(r);
    EXPECT_EQ(bc::far_resolve(bc::FarPtr{r.es, r.bx}), static_cast<void*>(fresh->dos.default_dta));
    bc::Regs f;
    f.ax = 0x4E00;
    std::string p = "*.*";
    bc::set_ds_dx(f, p.c_str());
    bc::msdos(f);
    EXPECT_FALSE(f.carry());
    EXPECT_STREQ(reinterpret_cast<char*>(fresh->dos.default_dta + 30), "X.TXT");
    bc::platform_install(mine);
}

}  // namespace
}  // namespace bct
