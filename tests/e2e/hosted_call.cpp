#include "e2e/hosted_call.h"

namespace e2e {

RunOptions seat_run(const Node& node, const fs::path& sysop_dir) {
    RunOptions o;
    o.env["BELLCOTE_DRIVE_C"] = node.dir().string();
    o.env["BELLCOTE_SPEAKER"] = "none";
    o.env["BELLCOTE_SYSOP_DIR"] = sysop_dir.string();
    o.unset_env.push_back("BELLCOTE_CONSOLE");
    return o;
}

HostedCall::HostedCall(bool dial) {
    node.plain_config();
    fs::path port_file = node.path("host.port");
    RunOptions o = seat_run(node, dir);
    o.wrapper = modern_host(port_file, node.path("DOOR32.SYS"), 1, 4);
    o.args = {"--dropfile", "C:\\DOOR32.SYS", "C:\\BELLCOTE.CFG"};
    door = std::make_unique<Door>(node, o);
    int port = read_port(port_file);
    if (dial && port > 0 && caller.dial(port)) caller.strip_telnet = true;
}

}  // namespace e2e
