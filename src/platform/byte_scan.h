// How far a run of bytes goes before any of a few that end it: the scans
// every byte of a long screen passes through (the display file's plain
// text, the local screen's printable runs).
#pragma once

#include <cstddef>
#include <cstring>

namespace bc {

// The length of the longest prefix of p[0..n) that holds none of `ends`.
// A long run costs each end one memchr, only as far as the nearest end found
// so far, instead of a comparison per byte and end.
template <std::size_t K>
std::size_t span_without(const unsigned char* p, std::size_t n, const unsigned char (&ends)[K]) {
    constexpr std::size_t SHORT = 16;  // below this the calls cost more than the bytes
    if (n < SHORT) {
        for (std::size_t i = 0; i < n; ++i)
            for (unsigned char e : ends)
                if (p[i] == e) return i;
        return n;
    }
    for (unsigned char e : ends)
        if (const void* at = std::memchr(p, e, n)) n = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p);
    return n;
}

}  // namespace bc
