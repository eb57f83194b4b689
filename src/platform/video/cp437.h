// The glyphs of the PC character set (code page 437) as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace bc {

char32_t cp437_to_unicode(std::uint8_t ch);
// The CP437 byte for a Unicode character; -1 when it has none. ASCII maps
// to itself.
int unicode_to_cp437(char32_t c);
void utf8_append(std::string& out, char32_t c);

}  // namespace bc
