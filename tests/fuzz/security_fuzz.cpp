// The file security list. Input: a security-level byte and the name of the
// file asked for, then the list, then the keys typed ahead (a password).
#include "fileserv/security.h"
#include "fuzz_node.h"
#include "pcbfiles/pcb_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = bcf::split(data, size, 3);
    if (parts[0].empty()) return 0;
    bcf::Node node;
    if (!bcf::open_example_door(node)) return 0;
    node.write("GEN/FSEC", parts[1]);
    node.keys(parts[2]);
    bc::pcbfiles_state().security_level = static_cast<std::uint8_t>(parts[0][0]);
    std::string name = parts[0].substr(1);
    int code = node.run([&] { bc::file_security_check(name, "C:\\GEN\\FSEC"); });
    if (code != -1 && code != 0 && code != 99) bcf::fail("exit code " + std::to_string(code));
    return 0;
}
