// The sysop's terminal end to end: what the door writes to the local
// screen is on the terminal while the door waits without reading keys.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;

std::size_t count(const std::string& screen, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
}

TEST(LocalScreen, EachRetryFailureLineIsShownBeforeItsPause) {
    Node node;
    std::filesystem::remove(node.path("PCBOARD.SYS"));
    std::filesystem::create_directory(node.path("PCBOARD.SYS"));  // cannot be opened as a file
    RunOptions o;
    o.args = {"C:\\BELLCOTE.CFG", "C:\\"};
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    auto start = Clock::now();
    Door door(node, o);
    const std::string line = "DOS error [ACCESS DENIED] on file [C:\\PCBOARD.SYS] during [OPEN]";
    // The first line comes at once, not after the five pauses of 3 seconds.
    ASSERT_TRUE(door.wait_for(line, 2500ms)) << door.screen();
    EXPECT_LT(Clock::now() - start, 2500ms);
    EXPECT_EQ(count(door.screen(), line), 1u);
    ASSERT_TRUE(door.wait_for(line + "\n " + line, 5000ms)) << door.screen();
    EXPECT_EQ(count(door.screen(), line), 2u);
}

}  // namespace
