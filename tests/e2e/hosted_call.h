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

// How the host runs the door: a DOOR32.SYS door handed the caller's
// socket, or a DOOR.SYS door on the stdio line in the host's cooked
// pseudo-terminal, which carries the caller's bytes.
enum class Host { door32_socket, doorsys_pty };

// The DOOR.SYS a host writes for its caller Bob Stone of Harbour Town, ME.
std::string door_sys();

// A door run by the host stand-in, the caller dialled in (unless dial is
// false), with its sysop folder in the node.
struct HostedCall {
    explicit HostedCall(bool dial = true, Host host = Host::door32_socket);
    Node node;
    fs::path dir = node.path("sysop");
    std::unique_ptr<Door> door;
    Wire caller;
};

}  // namespace e2e
