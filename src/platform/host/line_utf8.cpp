// CP437 and UTF-8 for callers whose terminal is not a PC's.
#include "platform/host/line_stream.h"
#include "platform/video/cp437.h"

namespace bc {

void cp437_to_utf8(const std::uint8_t* p, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) {
        // Controls stay controls: ESC, CR, LF, BEL and Ctrl-keys act.
        if (p[i] < 0x80) out += static_cast<char>(p[i]);
        else utf8_append(out, cp437_to_unicode(p[i]));
    }
}

void utf8_to_cp437(Utf8Decoder& d, const std::uint8_t* p, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = p[i];
        if (d.len > 0 && (b & 0xC0) != 0x80) d.len = 0;  // cut short: dropped
        if (d.len == 0) {
            if (b < 0x80) {
                out += static_cast<char>(b);
            } else if (b >= 0xC2 && b <= 0xF4) {
                d.seq[0] = b;
                d.len = 1;
                d.want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            }  // a stray continuation or an invalid lead byte: dropped
            continue;
        }
        d.seq[d.len++] = b;
        if (d.len < d.want) continue;
        char32_t c = d.seq[0] & (d.want == 2 ? 0x1F : d.want == 3 ? 0x0F : 0x07);
        for (int k = 1; k < d.len; ++k) c = (c << 6) | (d.seq[k] & 0x3F);
        d.len = 0;
        int pc = unicode_to_cp437(c);
        if (pc >= 0x80) out += static_cast<char>(pc);  // an overlong ASCII or no glyph: dropped
    }
}

}  // namespace bc
