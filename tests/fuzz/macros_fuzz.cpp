// Macro expansion on any text. Input: a flags byte and the text, then the
// $2$, $3$ and $4$ texts, then the caller's name (each after a separator).
// flags: bit 0 ANSI, bit 1 the text goes through the output path and the
// caller log too, bits 2-7 the 16-bit slots' bytes.
#include "display/ansi.h"
#include "display/display_state.h"
#include "display/macros.h"
#include "display/output.h"
#include "fuzz_node.h"
#include "pcbfiles/pcb_state.h"
#include "runtime/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = bcf::split(data, size, 5);
    if (parts[0].empty()) return 0;
    const std::uint8_t flags = static_cast<std::uint8_t>(parts[0][0]);
    bcf::Node node;
    if (!bcf::open_example_door(node)) return 0;
    bc::DisplayState& d = bc::display_state();
    d.p2 = parts[1];
    d.p3 = parts[2];
    d.p4 = parts[3];
    d.p5w = static_cast<std::uint16_t>(flags * 257);
    d.p6w = static_cast<std::uint16_t>(~flags * 131);
    d.p7l = -static_cast<std::int32_t>(flags) * 1000003;
    if (!parts[4].empty()) bc::pcbfiles_state().user_name = parts[4];
    bc::pcbfiles_state().ansi_on = flags & 1;
    const std::string text = parts[0].substr(1);
    int code = node.run([&] {
        bc::Str255 t(text);
        bc::expand_macros(t);
        bc::attr_to_ansi(text);
        if (flags & 2) {
            bc::display_line(text);
            bc::log_message(text, true);
        }
    });
    if (code != -1 && code != 0 && code != 99) bcf::fail("exit code " + std::to_string(code));
    return 0;
}
