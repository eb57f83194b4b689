// DOOR32.SYS and DOOR.SYS as today's hosts leave them, through the start
// that turns them into a PCBoard node and the whole door. Input: a flags
// byte (bit 0: DOOR.SYS rather than DOOR32.SYS, bit 1: mode letter G),
// then the drop file.
// Every run ends with exit code 0 or 99; a 99 leaves nothing written (no
// data folder); after a 0 the node is one PCBoard can read (PCBOARD.SYS of
// 144 bytes, whole user records, PCBOARD.DAT of 183 lines), and the same
// drop file a second time ends the same way with the users file keeping
// its size and USERS.OLD as it was: the same caller is found again, not
// added and not put aside.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/paging.h"
#include "fuzz_node.h"
#include "lifecycle/door_state.h"
#include "lifecycle/startup.h"

namespace {

namespace fs = std::filesystem;

// The door's data folder beside its configuration, and the node folders in it.
const char* const DATA = "BCDATA";

int drop_call(const bcf::Node& node, const std::string& drop, bool mode_g) {
    std::vector<std::string> args = {"--dropfile", "C:\\" + drop, "C:\\BELLCOTE.CFG"};
    if (mode_g) args.emplace_back("G");
    node.args(args);
    node.keys("help me\rY ");
    return node.run([] {
        bc::program_startup();
        bc::door_main();
    });
}

std::size_t lines_of(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    return n;
}

// The node folder the start made; empty when there is none.
std::string node_folder() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::current_path() / DATA, ec))
        if (e.is_directory() && e.path().filename().string().rfind("NODE", 0) == 0)
            return std::string(DATA) + "/" + e.path().filename().string();
    return {};
}

void check_node(const bcf::Node& node) {
    const std::string dir = node_folder();
    if (dir.empty()) bcf::fail("a start that ended with 0 made no node folder");
    const std::size_t sys = node.read(dir + "/PCBOARD.SYS").size();
    if (sys != 144) bcf::fail("the node's PCBOARD.SYS has " + std::to_string(sys) + " bytes");
    const std::size_t users = node.read(std::string(DATA) + "/USERS").size();
    if (users == 0 || users % 400 != 0) bcf::fail("the users file has " + std::to_string(users) + " bytes");
    const std::size_t dat = lines_of(node.read(dir + "/PCBOARD.DAT"));
    if (dat != 183) bcf::fail("the node's PCBOARD.DAT has " + std::to_string(dat) + " lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string drop = flags & 1 ? "DOOR.SYS" : "DOOR32.SYS";
    bcf::Node node;
    node.write(drop, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    // The carrier is taken as there: the drop file's line is the platform's
    // to settle before the door starts, and none is attached here.
    node.env("NOCD", "1");

    const int code = drop_call(node, drop, flags & 2);
    if (std::getenv("BELLCOTE_FUZZ_VERBOSE"))
        std::fprintf(stderr, "exit code %d\n%s", code, node.read("$door.err").c_str());
    if (code != 0 && code != 99) bcf::fail("exit code " + std::to_string(code));
    if (code == 99) {
        if (node.exists(DATA)) bcf::fail("a fatal exit left the data folder written");
        return 0;
    }
    check_node(node);
    const std::size_t users = node.read(std::string(DATA) + "/USERS").size();
    const std::string aside = node.read(std::string(DATA) + "/USERS.OLD");
    bc::door_state_reset();
    const int again = drop_call(node, drop, flags & 2);
    if (again != 0) bcf::fail("the same drop file ended with " + std::to_string(again) + " the second time");
    const std::size_t after = node.read(std::string(DATA) + "/USERS").size();
    if (after != users)
        bcf::fail("the same caller's second call made the users file " + std::to_string(after) + " bytes from " +
                  std::to_string(users));
    if (node.read(std::string(DATA) + "/USERS.OLD") != aside) bcf::fail("the same caller's record was put aside");
    check_node(node);
    return 0;
}
