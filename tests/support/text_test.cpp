#include <gtest/gtest.h>

#include "runtime/text.h"

using bc::Text;

TEST(Text, AssignmentCutsToCapacity) {
    Text<5> t = "abcdefgh";
    EXPECT_EQ(t.view(), "abcde");
    t = "ab";
    EXPECT_EQ(t.size(), 2u);
    Text<3> u = t + "xyz";
    EXPECT_EQ(u.view(), "abx");
}

TEST(Text, AppendDropsWhatDoesNotFit) {
    Text<4> t = "ab";
    t += "cdef";
    EXPECT_EQ(t.view(), "abcd");
    t.push_back('z');
    EXPECT_EQ(t.view(), "abcd");
}

TEST(Text, CompareIsUnsignedBytesShorterFirst) {
    EXPECT_LT(bc::text_compare("06:00", "06:01"), 0);
    EXPECT_LT(bc::text_compare("06", "06:00"), 0);
    EXPECT_GT(bc::text_compare("\x80", "z"), 0);
    EXPECT_EQ(bc::text_compare("", ""), 0);
}

TEST(Text, SelfAssignmentFromASubrangeIsSafe) {
    Text<10> t = "0123456789";
    t = t.sub(3, 4);
    EXPECT_EQ(t.view(), "3456");
}
