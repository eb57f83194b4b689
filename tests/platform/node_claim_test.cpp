// The door's claim on its node folder: the marker names the door that
// holds it, whatever the last door left there.
#include "dos_fixture.h"

namespace bct {
namespace {

class NodeClaim : public DosFixture {};

TEST_F(NodeClaim, TheMarkerNamesThisDoorWhateverWasThereAndAnotherDoorIsToldWho) {
    write_file("PCBOARD.SYS", "");
    // The last door's number, longer than any this one can have.
    write_file(".bellcote-running", "1234567890123\n");
    ASSERT_EQ(bc::host_claim_node("PCBOARD.SYS"), 0);
    EXPECT_EQ(read_file(".bellcote-running"), std::to_string(::getpid()) + "\n");

    pid_t child = ::fork();
    if (child == 0) _exit(bc::host_claim_node("PCBOARD.SYS") == ::getppid() ? 0 : 1);
    int status = wait_child(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a second door is not told which door holds the node";
}

}  // namespace
}  // namespace bct
