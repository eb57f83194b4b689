// PCBOARD.DAT through the whole door. Input: a flags byte and the file.
#include "fuzz_node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    bcf::Node node;
    node.write("PCBOARD.DAT", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    bcf::run_door(node, data[0]);
    return 0;
}
