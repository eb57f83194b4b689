#include <gtest/gtest.h>

#include <cstdlib>

TEST(Program, Exists) {
    EXPECT_EQ(std::system("test -x " BELLCOTE_BIN), 0);
}
