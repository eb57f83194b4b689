// A caller handed to the door by a host of today, as the tests of the
// sysop's seats (bellcote-sysop, the web console) meet one.
#pragma once

#include <filesystem>
#include <memory>

#include "e2e/caller.h"
#include "e2e/harness.h"

namespace e2e {

// The door's environment for these tests: the sysop folder of the test's
// own, no console terminal, no speaker.
RunOptions seat_run(const Node& node, const fs::path& sysop_dir);

// A DOOR32.SYS door on the caller's socket, the caller dialled in (unless
// dial is false), with its sysop folder in the node.
struct HostedCall {
    explicit HostedCall(bool dial = true);
    Node node;
    fs::path dir = node.path("sysop");
    std::unique_ptr<Door> door;
    Wire caller;
};

}  // namespace e2e
