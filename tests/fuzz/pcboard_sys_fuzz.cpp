// PCBOARD.SYS and the users file as the BBS leaves them, through the whole
// door. Input: a flags byte and PCBOARD.SYS, then (after the separator)
// the users file; without one the example's users file stays.
#include "fuzz_node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = bcf::split(data, size, 2);
    if (parts[0].empty()) return 0;
    std::uint8_t flags = static_cast<std::uint8_t>(parts[0][0]);
    bcf::Node node;
    node.write("PCBOARD.SYS", std::string_view(parts[0]).substr(1));
    if (!parts[1].empty()) node.write("USERS", parts[1]);
    bcf::run_door(node, flags);
    return 0;
}
