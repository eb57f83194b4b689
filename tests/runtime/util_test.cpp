// The pure helpers: numbers, texts, file names, MBF values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runtime/util.h"

namespace {

using namespace bc;

// ---- clock formats that need no clock ----------------------------------------

TEST(TwoDigits, KeepsTheLastTwoDigits) {
    struct { std::int32_t n; const char* want; } cases[] = {
        {7, "07"}, {0, "00"}, {99, "99"}, {123, "23"}, {2000, "00"}, {1992, "92"},
    };
    for (auto& c : cases) EXPECT_EQ(two_digits(c.n), c.want) << c.n;
}

TEST(YymmddToMmddyy, Rearranges) {
    EXPECT_EQ(yymmdd_to_mmddyy("920703"), "07-03-92");
    EXPECT_EQ(yymmdd_to_mmddyy("000229"), "02-29-00");
    // A short text keeps what there is of each piece.
    EXPECT_EQ(yymmdd_to_mmddyy("9207"), "07--92");
    EXPECT_EQ(yymmdd_to_mmddyy(""), "--");
}

TEST(DayNumber, JulianDaysAndDifferences) {
    EXPECT_EQ(day_number(1, 1, 2000), 2451545);
    EXPECT_EQ(day_number(3, 7, 1992), 2448807);
    EXPECT_EQ(day_number(1, 3, 2000) - day_number(28, 2, 2000), 2);  // 2000 is a leap year
    EXPECT_EQ(day_number(1, 3, 1900) - day_number(28, 2, 1900), 1);  // 1900 is not
    EXPECT_EQ(day_number(1, 3, 1992) - day_number(28, 2, 1992), 2);
    EXPECT_EQ(day_number(1, 1, 2000) - day_number(31, 12, 1999), 1);
    EXPECT_EQ(day_number(1, 1, 1993) - day_number(1, 1, 1992), 366);
}

// ---- numbers to text ----------------------------------------------------------

TEST(NumbersToText, PlainDecimal) {
    EXPECT_EQ(int_to_text(0), "0");
    EXPECT_EQ(int_to_text(-32768), "-32768");
    EXPECT_EQ(int_to_text(545), "545");
    EXPECT_EQ(word_to_text(65535), "65535");
    EXPECT_EQ(long_to_text(-1234567), "-1234567");
    EXPECT_EQ(long_to_text(-12345678), "-1234567");  // cut to 8 characters
    EXPECT_EQ(long_to_text(123456789), "12345678");
    EXPECT_EQ(long_to_text(-2147483647 - 1), "-2147483");
}

TEST(NumbersToText, RealRoundsAndAligns) {
    EXPECT_EQ(real_to_text(3.14159, 8, 2), "    3.14");
    EXPECT_EQ(real_to_text(2.5, 0, 0), "3");
    EXPECT_EQ(real_to_text(-2.5, 0, 0), "-3");
    EXPECT_EQ(real_to_text(0.125, 0, 2), "0.13");
    EXPECT_EQ(real_to_text(-0.001, 6, 2), "  0.00");
    EXPECT_EQ(real_to_text(7.0, 0, 3), "7.000");
    EXPECT_EQ(real_to_text(-12.75, 7, 1), "  -12.8");
    EXPECT_EQ(real_to_text(123.0, 2, 0), "123");  // a narrow width does not cut
    // At most 20 characters.
    EXPECT_EQ(real_to_text(1e30, 0, 0).size(), 20u);
    EXPECT_EQ(real_to_text(1e30, 0, 0), "10000000000000000198");
    EXPECT_EQ(real_to_text(1.0, 25, 0), std::string(20, ' '));
}

// The value itself is rounded, not the value times a power of ten, which
// is rounded once already.
TEST(NumbersToText, RealRoundsTheExactValue) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {-26756689.908789142966, 8, "-26756689.90878914"},  // exactly ...91429662...
        {987654321.9876543, 7, "987654321.9876543"},
        {1234567.8905, 3, "1234567.890"},                   // exactly ...89049999...
        {2.675, 2, "2.67"},                                 // exactly 2.67499999...
        {0.045, 2, "0.04"},
        {1000000000000000.5, 0, "1000000000000001"},        // an exact half, away from zero
        {-999.9995, 3, "-1000.000"},                        // exactly -999.99950000000001...
        {0.0000001, 15, "0.000000100000000"},               // exactly 0.0000000999999...
    };
    for (const Case& c : cases) EXPECT_EQ(real_to_text(c.value, 0, c.decimals), c.text) << c.value;
}

TEST(NumbersToText, Hex4) {
    EXPECT_EQ(hex4(0), "0000");
    EXPECT_EQ(hex4(0x00A), "000A");
    EXPECT_EQ(hex4(0xBEEF), "BEEF");
    EXPECT_EQ(hex4(0x1234), "1234");
}

TEST(InsertCommas, GroupsByThree) {
    struct { const char* in; const char* want; } cases[] = {
        {"", ""},
        {"999", "999"},
        {"1000", "1,000"},
        {"1234567", "1,234,567"},
        {"12345k", "12,345k"},
        {"1234k", "1,234k"},
        {"123k", "123k"},
        {"k", "k"},
        {"-1234", "-1,234"},
        {"-123", "-123"},
        {"-1234567", "-1,234,567"},
        {"1234567890", "1,234,567,890"},
    };
    for (auto& c : cases) EXPECT_EQ(insert_commas(c.in), c.want) << c.in;
}

TEST(InsertCommas, CutsTo128) {
    std::string digits(126, '1');
    auto r = insert_commas(digits);
    EXPECT_EQ(r.size(), 128u);
    EXPECT_EQ(r.sub(0, 9), "111,111,1");
    EXPECT_EQ(r.back(), ',');
}

// ---- text to numbers ------------------------------------------------------------

TEST(DigitsValue, KeepsOnlyDigits) {
    struct { std::string in; std::int32_t want; } cases[] = {
        {"1,234", 1234},
        {"12-34", 1234},
        {"-5", 5},
        {"", 0},
        {"abc", 0},
        {"  42k ", 42},
        {"2147483647", 2147483647},
        {"2147483648", 0},         // one past the range
        {"99999999999", 0},        // eleven nines
        {"0000000000000042", 42},  // leading zeros are not an overflow
        {std::string(128, 'x') + "7", 0},  // only the first 128 characters count
        {std::string(127, 'x') + "7", 7},
    };
    for (auto& c : cases) EXPECT_EQ(digits_value(c.in), c.want) << c.in;
}

TEST(DigitsValue, SixteenBitViews) {
    EXPECT_EQ(int_value("40000"), -25536);
    EXPECT_EQ(word_value("40000"), 40000);
    EXPECT_EQ(word_value("65537"), 1);
    EXPECT_EQ(int_value("-300"), 300);
    EXPECT_EQ(int_value("x"), 0);
}

// ---- MBF numbers ------------------------------------------------------------------

TEST(MbfSingle, KnownPatterns) {
    struct { std::uint8_t b[4]; double want; } cases[] = {
        {{0x00, 0x00, 0x00, 0x81}, 1.0},
        {{0x00, 0x00, 0x80, 0x81}, -1.0},
        {{0x00, 0x00, 0x00, 0x00}, 0.0},
        {{0xFF, 0xFF, 0xFF, 0x00}, 0.0},  // exponent 0 is zero whatever the mantissa
        {{0x00, 0x00, 0x00, 0x80}, 0.5},
        {{0x00, 0x00, 0x20, 0x84}, 10.0},
        {{0x00, 0x00, 0x40, 0x82}, 3.0},
        {{0x01, 0x00, 0x00, 0x81}, 1.0 + 1.0 / 8388608.0},  // lowest mantissa bit kept
    };
    for (auto& c : cases) EXPECT_EQ(mbf_single_to_real(c.b), c.want) << c.want;
}

TEST(MbfSingle, ToLongTruncatesAndRangeChecks) {
    std::uint8_t b[4];
    real_to_mbf_single(10.75, b);
    EXPECT_EQ(mbf_single_to_long(b), 10);
    real_to_mbf_single(-10.75, b);
    EXPECT_EQ(mbf_single_to_long(b), -10);
    real_to_mbf_single(16777215.0, b);
    EXPECT_EQ(mbf_single_to_long(b), 16777215);
    real_to_mbf_single(2147483648.0, b);  // 2^31: above the range
    EXPECT_EQ(mbf_single_to_long(b), 0);
    real_to_mbf_single(-2147483648.0, b);  // below -2147483646
    EXPECT_EQ(mbf_single_to_long(b), 0);
}

TEST(MbfSingle, ToTextRoundsToWhole) {
    std::uint8_t b[4];
    real_to_mbf_single(2.5, b);
    EXPECT_EQ(mbf_single_to_text(b), "3");
    real_to_mbf_single(-1234.25, b);
    EXPECT_EQ(mbf_single_to_text(b), "-1234");
    real_to_mbf_single(1099511627776.0, b);  // 2^40: 13 digits, cut to 10
    EXPECT_EQ(mbf_single_to_text(b), "1099511627");
    std::uint8_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(mbf_single_to_text(zero), "0");
}

TEST(MbfDouble, KnownPatternsAndDroppedBytes) {
    std::uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0, 0x81};
    EXPECT_EQ(mbf_double_to_real(one), 1.0);
    std::uint8_t mib[8] = {0, 0, 0, 0, 0, 0, 0, 0x95};
    EXPECT_EQ(mbf_double_to_real(mib), 1048576.0);
    std::uint8_t neg[8] = {0, 0, 0, 0, 0, 0, 0x80, 0x81};
    EXPECT_EQ(mbf_double_to_real(neg), -1.0);
    std::uint8_t zero[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(mbf_double_to_real(zero), 0.0);
    // The two lowest mantissa bytes do not count; byte 2 does.
    std::uint8_t low[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0x81};
    EXPECT_EQ(mbf_double_to_real(low), 1.0);
    std::uint8_t b2[8] = {0, 0, 0x01, 0, 0, 0, 0, 0x81};
    EXPECT_EQ(mbf_double_to_real(b2), 1.0 + std::ldexp(1.0, -39));
}

TEST(MbfDouble, ToLong) {
    std::uint8_t b[8];
    real_to_mbf_double(1234567.9, b);
    EXPECT_EQ(mbf_double_to_long(b), 1234567);
    real_to_mbf_double(-1234567.9, b);
    EXPECT_EQ(mbf_double_to_long(b), -1234567);
    real_to_mbf_double(-2147483648.0, b);
    EXPECT_EQ(mbf_double_to_long(b), -2147483647 - 1);
    real_to_mbf_double(2147483647.0, b);
    EXPECT_EQ(mbf_double_to_long(b), 2147483647);
    real_to_mbf_double(3.0e9, b);  // outside the 32-bit range
    EXPECT_EQ(mbf_double_to_long(b), 0);
}

TEST(MbfReverse, BytePatterns) {
    std::uint8_t s[4];
    real_to_mbf_single(1.0, s);
    EXPECT_EQ(std::memcmp(s, "\x00\x00\x00\x81", 4), 0);
    real_to_mbf_single(-1.0, s);
    EXPECT_EQ(std::memcmp(s, "\x00\x00\x80\x81", 4), 0);
    real_to_mbf_single(0.0, s);
    EXPECT_EQ(std::memcmp(s, "\x00\x00\x00\x00", 4), 0);
    real_to_mbf_single(10.0, s);
    EXPECT_EQ(std::memcmp(s, "\x00\x00\x20\x84", 4), 0);
    std::uint8_t d[8];
    real_to_mbf_double(1048576.0, d);
    EXPECT_EQ(std::memcmp(d, "\x00\x00\x00\x00\x00\x00\x00\x95", 8), 0);
    real_to_mbf_double(-0.375, d);  // -1.5 × 2^-2
    EXPECT_EQ(std::memcmp(d, "\x00\x00\x00\x00\x00\x00\xC0\x7F", 8), 0);
    real_to_mbf_double(0.0, d);
    EXPECT_EQ(std::memcmp(d, "\x00\x00\x00\x00\x00\x00\x00\x00", 8), 0);
}

TEST(MbfReverse, RoundTrips) {
    const double exact[] = {1.0, -1.0, 0.5, 1048576.0, 123456789.0, -98765.4375, 4294967296.0};
    for (double v : exact) {
        std::uint8_t s[4], d[8];
        real_to_mbf_double(v, d);
        EXPECT_EQ(mbf_double_to_real(d), v) << v;
        real_to_mbf_single(v, s);
        EXPECT_NEAR(mbf_single_to_real(s), v, std::fabs(v) * 1.0e-7) << v;
    }
    // A single keeps 24 bits, rounded to nearest.
    std::uint8_t s[4];
    real_to_mbf_single(0.1, s);
    EXPECT_EQ(mbf_single_to_real(s), static_cast<double>(0.1f));
}

TEST(MbfReverse, OutOfRange) {
    std::uint8_t s[4];
    real_to_mbf_single(1.0e-300, s);  // too small: zero
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(mbf_single_to_real(s), 0.0);
    real_to_mbf_single(1.0e300, s);  // too large: the largest value
    EXPECT_EQ(s[3], 0xFF);
    EXPECT_EQ(mbf_single_to_real(s), std::ldexp(16777215.0, 255 - 129 - 23));
}

TEST(SizeKText, KilobytesOfAnMbfDouble) {
    struct { double bytes; const char* want; } cases[] = {
        {1048576.0, "1024k"}, {1023.0, "0k"}, {1024.0, "1k"}, {2047.0, "1k"},
        {0.0, "0k"}, {2147483647.0, "2097151k"}, {5.0e9, "0k"},
    };
    for (auto& c : cases) {
        std::uint8_t d[8];
        real_to_mbf_double(c.bytes, d);
        EXPECT_EQ(size_k_text(d), c.want) << c.bytes;
    }
}

// ---- texts --------------------------------------------------------------------------

TEST(Trim, ControlCharactersAndBlanks) {
    Str80 t = "\t ab c \x01\x1F ";
    trim_right(t);
    EXPECT_EQ(t, "\t ab c");
    trim_left(t);
    EXPECT_EQ(t, "ab c");
    Str80 keep = "\x7F" "x\xA0";  // codes above 32 stay
    trim_right(keep);
    trim_left(keep);
    EXPECT_EQ(keep, "\x7F" "x\xA0");
    EXPECT_EQ(trimmed_right("name \r\n"), "name");
    EXPECT_EQ(trimmed_right("   "), "");
}

TEST(Upcase, OnlyAsciiLetters) {
    Str80 t = "abz AZ 09 {}\x84\xE4`";
    upcase_text(t);
    EXPECT_EQ(t, "ABZ AZ 09 {}\x84\xE4`");
}

TEST(CharPos, OneBased) {
    EXPECT_EQ(char_pos('a', "banana"), 2u);
    EXPECT_EQ(char_pos('b', "banana"), 1u);
    EXPECT_EQ(char_pos('x', "banana"), 0u);
    EXPECT_EQ(char_pos('x', ""), 0u);
}

TEST(ReplaceAll, AtMostTenPassesFromTheStart) {
    struct { std::string text, find, repl, want; } cases[] = {
        {"aaaa", "a", "b", "bbbb"},
        {"x", "x", "xx", std::string(11, 'x')},
        {std::string(12, 'a'), "a", "b", std::string(10, 'b') + "aa"},
        {"a;b;c;", ";", " ", "a b c "},
        {"abc", "", "z", "abc"},
        {"abc", "d", "z", "abc"},
        {"hello world", "world", "", "hello "},
        // The text searched again from the start: "aab" → "ab" → "b".
        {"aab", "ab", "b", "b"},
    };
    for (auto& c : cases) {
        Str255 t = c.text;
        replace_all(t, c.find, c.repl);
        EXPECT_EQ(t.view(), c.want) << c.text << " / " << c.find;
    }
}

TEST(ReplaceAll, CutsTo255) {
    Str255 t = std::string(250, 'y') + "x";
    replace_all(t, "x", "0123456789");
    EXPECT_EQ(t.size(), 255u);
    EXPECT_EQ(t.sub(250), "01234");
}

TEST(PadRight, PadsOrCuts) {
    struct { std::string text; int width; std::string want; } cases[] = {
        {"abc", 5, "abc  "},
        {"abcdef", 3, "abc"},
        {"abc", 3, "abc"},
        {"abc", 0, ""},
        {"abc", -4, ""},
        {"", 2, "  "},
        {"abc", 200, "abc" + std::string(77, ' ')},
        {std::string(90, 'q'), 85, std::string(80, 'q')},
    };
    for (auto& c : cases) EXPECT_EQ(pad_right(c.text, c.width).view(), c.want) << c.text << " " << c.width;
}

TEST(BitsSet, CommonBit) {
    EXPECT_TRUE(bits_set(0x81, 0x01));
    EXPECT_FALSE(bits_set(0xF0, 0x0F));
    EXPECT_FALSE(bits_set(0, 0xFF));
}

// ---- file names ------------------------------------------------------------------------

TEST(PathJoin, OneBackslashUpperCaseCut) {
    EXPECT_EQ(path_join("c:\\pcb", "users"), "C:\\PCB\\USERS");
    EXPECT_EQ(path_join("C:\\PCB\\", "USERS"), "C:\\PCB\\USERS");
    EXPECT_EQ(path_join("", "USERS"), "\\USERS");
    EXPECT_EQ(path_join("C:", "x"), "C:\\X");
    auto long_join = path_join(std::string(40, 'd'), "filename.ext");
    EXPECT_EQ(long_join, std::string(40, 'D') + "\\FILENAME.");
    EXPECT_EQ(path_join3("c:\\pcb\\", "main\\", "pcboard.dat"), "C:\\PCB\\MAIN\\PCBOARD.DAT");
    EXPECT_EQ(path_join3(std::string(30, 'a'), std::string(30, 'b'), "c").view(),
              std::string(30, 'A') + std::string(20, 'B'));
}

TEST(DirOf, UpToTheLastSeparator) {
    struct { const char* path; const char* want; } cases[] = {
        {"C:\\PCB\\USERS", "C:\\PCB"},
        {"C:\\USERS", "C:"},
        {"USERS", ""},
        {"C:USERS", "C:"},
        {"\\USERS", ""},
        {"C:\\PCB\\", "C:\\PCB"},
        {"c:\\pcb\\main\\x.dat", "c:\\pcb\\main"},  // case kept
    };
    for (auto& c : cases) EXPECT_EQ(dir_of(c.path), c.want) << c.path;
}

TEST(NameOf, WithoutDirectoryAndExtension) {
    struct { const char* path; const char* want; } cases[] = {
        {"C:\\PCB\\MAIN.CNF", "MAIN"},
        {"BELLCOTE.CNF", "BELLCOTE"},
        {"C:DOOR", "DOOR"},
        {"C:\\PCB.DIR\\NODE", "NODE"},  // a dot in the directory is not an extension
        {"C:\\PCB\\", ""},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(name_of(c.path), c.want) << c.path;
}

TEST(StripDir, AbsolutePathsOnly) {
    struct { const char* path; const char* want; } cases[] = {
        {"C:\\PCB\\FILE.ZIP", "FILE.ZIP"},
        {"C:/PCB/FILE.ZIP", "FILE.ZIP"},    // slashes count as backslashes
        {"\\DL\\FILE.ZIP", "FILE.ZIP"},
        {"C:FILE.ZIP", "FILE.ZIP"},
        {"PCB\\FILE.ZIP", "PCB\\FILE.ZIP"},  // relative: unchanged
        {"PCB/FILE.ZIP", "PCB/FILE.ZIP"},    // unchanged, slash included
        {"1:\\X", "1:\\X"},                  // not a drive letter
        {"AB", "AB"},
        {"A:", ""},
        {"..", ".."},                        // short, but "." is below "A"
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(strip_dir(c.path), c.want) << c.path;
}

TEST(WildcardMatch, Table) {
    struct { const char* pattern; const char* name; bool want; } cases[] = {
        {"*.*", "ANYTHING.AT", true},
        {"*.*", "", true},
        {"*.ZIP", "file.zip", true},    // the name is upper-cased
        {"*.zip", "FILE.ZIP", false},   // the pattern is not
        {"*.zip", "file.zip", false},
        {"*.ZIP", "FILE.ARC", false},
        {"*.ZIP", ".ZIP", true},        // "*" matches the empty run
        {"A?C", "ABC", true},
        {"A?C", "AC", false},
        {"A*", "AB", true},
        {"A*", "ABCDEF.TXT", true},
        {"A*", "A", false},             // a "*" reached at the end of the name
        {"A*B", "AB", true},
        {"A*B", "AXYZB", true},
        {"A*B", "AXYZ", false},
        {"FILE.ZIP", "FILE.ZIP", true},
        {"FILE.ZIP", "FILE.ZIPX", false},
        {"FILE", "FILE.ZIP", false},
        {"*", "", false},
        {"*", "X", true},
        {"??", "A", false},
        {"", "", true},
        {"", "A", false},
        {"F*.?", "FOO.C", true},
        {"F*.?", "FOO.CC", false},
        {"FILE.ZIP", "FILE.ZIP ", true},  // a blank already at the end is the end mark
        // "*." at once: no dot, or the first dot after position 9.
        {"*.", "README", true},
        {"*.", "ABCDEFGHI.TXT", true},
        {"*.", "ABCDEFGH.TXT", false},
        {"*.", "ABC.", true},             // general matching: ends in "."
        {"*.", "A.B.", true},
        // Only 12 characters of the name count.
        {"ABCDEFGHIJKL", "ABCDEFGHIJKLMNOP", true},
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKLMNOP", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.want) << c.pattern << " vs " << c.name;
}

}  // namespace
