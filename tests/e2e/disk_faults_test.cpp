// A node on a file system that will not take the door's writes, end to
// end: a read-only bind mount and a full tmpfs, each in a mount namespace
// of the test's own. The door refuses before the caller is asked anything,
// names the file, its host path and the host's reason, and does not claim
// that $door.err holds an error it could not write there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::Door;
using e2e::Node;
using e2e::RunOptions;

bool own_mounts_allowed() { return std::system("unshare -m true >/dev/null 2>&1") == 0; }

// The door on the node as a BBS starts it for a caller; `mount` runs first
// in the door's own mount namespace, with $0 the folder that becomes drive
// C: and the current folder.
RunOptions caller_start(const fs::path& drive_c, const std::string& mount) {
    RunOptions o;
    o.args = {"C:\\BELLCOTE.CFG", "C:\\"};
    o.env["BELLCOTE_DRIVE_C"] = drive_c.string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.env["NOCD"] = "1";
    o.faketime = "@2026-12-22 10:05:10";
    o.wrapper = {"unshare", "-m", "sh", "-c", mount + " && cd \"$0\" && exec \"$@\"", drive_c.string()};
    return o;
}

// Waits for the fatal exit's delay, ends it and checks what the sysop saw.
void expect_refused(Door& door, const std::string& message) {
    ASSERT_TRUE(door.wait_for("(15 second delay) Press (Enter):")) << door.screen();
    std::string s = door.screen();
    std::erase(s, '\n');  // a long message goes on in the next row
    EXPECT_NE(s.find(message), std::string::npos) << message << "\n" << door.screen();
    EXPECT_EQ(s.find("Why do you want"), std::string::npos) << "refused before the caller is asked";
    door.key("Enter");
    EXPECT_EQ(door.wait_exit(), 99);
    EXPECT_EQ(door.screen().find("the error is logged in"), std::string::npos) << door.screen();
}

TEST(DiskFaults, AReadOnlyNodeFolderIsNamedAtTheStart) {
    if (!own_mounts_allowed()) GTEST_SKIP() << "no mount namespace of our own here";
    Node node;
    const std::string users = node.read("USERS"), sys = node.read("PCBOARD.SYS");
    Door door(node, caller_start(node.dir(), "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\""));
    expect_refused(door, "Error: Can't write the users file (PCBOARD.DAT line 29): " +
                             fs::canonical(node.dir()).string() + "/USERS: read-only file system");
    EXPECT_EQ(node.read("USERS"), users);
    EXPECT_EQ(node.read("PCBOARD.SYS"), sys);
    EXPECT_FALSE(node.exists("$door.err"));
    EXPECT_FALSE(node.exists("CALLER1"));
}

TEST(DiskFaults, AFullDiskIsNamedAtTheStart) {
    if (!own_mounts_allowed()) GTEST_SKIP() << "no mount namespace of our own here";
    Node node;
    fs::path full = node.path("full");
    fs::create_directory(full);
    // A small tmpfs holding the node, filled up to its last block.
    std::string fill = "mount -t tmpfs -o size=256k tmpfs \"$0\" && cp BELLCOTE.CFG PCBOARD.DAT PCBOARD.SYS USERS \"$0\"/"
                       " && { dd if=/dev/zero of=\"$0\"/FILLER bs=1k 2>/dev/null; true; }";
    Door door(node, caller_start(full, fill));
    expect_refused(door, "Error: Can't write the caller log (PCBOARD.DAT line 30): " + fs::canonical(full).string() +
                             "/CALLER1: no space left on device");
}

}  // namespace
