// Display and help files. Input: a flags byte and the topic asked for,
// then the file, then the keys typed ahead (each part after a separator).
// flags: bits 0-1 the mode (text, screen, help, result), bit 2 ANSI, bit 3
// local mode, bits 4-7 the security level / 16.
#include "dispfile/display_file.h"
#include "fuzz_node.h"
#include "input/input_state.h"
#include "pcbfiles/pcb_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = bcf::split(data, size, 3);
    if (parts[0].empty()) return 0;
    const std::uint8_t flags = static_cast<std::uint8_t>(parts[0][0]);
    static const int MODES[] = {bc::DISPLAY_TEXT, bc::DISPLAY_SCREEN, bc::DISPLAY_HELP, bc::DISPLAY_RESULT};
    bcf::Node node;
    if (!bcf::open_example_door(node)) return 0;
    node.write("GEN/FUZZ", parts[1]);
    node.keys(parts[2]);
    bc::pcbfiles_state().ansi_on = flags & 4;
    bc::pcbfiles_state().local_mode = flags & 8;
    bc::pcbfiles_state().security_level = static_cast<std::int16_t>((flags >> 4) * 16);
    bc::input_state().answer_line = std::string_view(parts[0]).substr(1);
    int code = node.run([&] { bc::display_file("C:\\GEN\\FUZZ", MODES[flags & 3]); });
    if (code != -1 && code != 0 && code != 99) bcf::fail("exit code " + std::to_string(code));
    return 0;
}
