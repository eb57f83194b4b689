// The test binaries' main: GoogleTest with the watchdog, each test bounded
// by TEST_BOUND_S seconds.
#include <gtest/gtest.h>

#include "support/watchdog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bct::install_watchdog(TEST_BOUND_S);
    return RUN_ALL_TESTS();
}
