// The door's configuration file through the whole door. Input: a flags
// byte and the file, then (after the separator) the keys typed ahead.
#include "fuzz_node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = bcf::split(data, size, 2);
    if (parts[0].empty()) return 0;
    bcf::Node node;
    node.write("BELLCOTE.CFG", std::string_view(parts[0]).substr(1));
    bcf::run_door(node, static_cast<std::uint8_t>(parts[0][0]), parts[1]);
    return 0;
}
