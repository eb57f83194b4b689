// The open mode of int 21h function 3Dh (AL): the access in bits 0-2, the
// sharing in bits 4-6. The DOS room decodes it; the file access above the
// platform builds it.
#pragma once

#include <cstdint>

namespace bc {

enum class DosAccess : std::uint8_t { read = 0, write = 1, read_write = 2 };

enum class DosShare : std::uint8_t {
    compatibility = 0,  // counts as deny-none here
    deny_all = 1,
    deny_write = 2,
    deny_read = 3,
    deny_none = 4,
};

constexpr std::uint8_t dos_open_mode(DosAccess access, DosShare share) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(access) | (static_cast<std::uint8_t>(share) << 4));
}

constexpr bool dos_reads(DosAccess a) { return a != DosAccess::write; }
constexpr bool dos_writes(DosAccess a) { return a != DosAccess::read; }

}  // namespace bc
