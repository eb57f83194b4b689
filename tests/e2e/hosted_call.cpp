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

std::string door_sys() {
    std::string drop;
    const char* fields[] = {"COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Bob Stone", "Harbour Town, ME",
                            "207-555-0102", "207-555-0103", "SECRET", "40", "12", "12/20/26", "1980", "33", "GR"};
    for (const char* f : fields) drop += std::string(f) + "\r\n";
    return drop;
}

HostedCall::HostedCall(bool dial, Host host) {
    node.plain_config();
    fs::path port_file = node.path("host.port");
    RunOptions o = seat_run(node, dir);
    if (host == Host::door32_socket) {
        o.wrapper = modern_host(port_file, node.path("DOOR32.SYS"), 1, 4);
        o.args = {"--dropfile", "C:\\DOOR32.SYS", "C:\\BELLCOTE.CFG"};
    } else {
        // DOOR.SYS carries no socket handle, so --line stdio has to name the line; DOOR32.SYS
        // needs no such option.
        o.wrapper = modern_host(port_file, node.path("DOOR.SYS"), 1, 4, {"--mode", "pty"});
        o.args = {"--dropfile", "C:\\DOOR.SYS", "--line", "stdio", "C:\\BELLCOTE.CFG"};
    }
    door = std::make_unique<Door>(node, o);
    int port = read_port(port_file);
    // A failed dial raises nothing here, and a test that dials later must set strip_telnet itself.
    if (dial && port > 0 && caller.dial(port)) caller.strip_telnet = true;
}

}  // namespace e2e
