// Searching a buffer for one byte, sixteen bytes at a time. The split looks
// for line ends and CRs in every line of the mesh, and some C runtimes'
// memchr (the one the Windows build runs on under Wine) goes a byte at a
// time; a call per line costs more than the search on short lines anyway.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarnel::tiles {

// The first `byte` in [from, to), or `to` when there is none.
inline const char* findByte(const char* from, const char* to, char byte)
{
    if constexpr (std::endian::native == std::endian::little) {
        // Sixteen bytes compared at once (GCC's and Clang's vector types,
        // SSE2 on x86-64): each equal byte becomes 0xff.
        using Bytes16 = char __attribute__((vector_size(16)));
        Bytes16 pattern;
        for (int i = 0; i < 16; ++i)
            pattern[i] = byte;
        for (; to - from >= 16; from += 16) {
            Bytes16 chunk;
            std::memcpy(&chunk, from, sizeof chunk);
            Bytes16 equal = chunk == pattern;
            std::uint64_t low, high;
            std::memcpy(&low, &equal, sizeof low);
            std::memcpy(&high, reinterpret_cast<const char*>(&equal) + 8, sizeof high);
            if (low != 0)
                return from + std::countr_zero(low) / 8;
            if (high != 0)
                return from + 8 + std::countr_zero(high) / 8;
        }
    }
    while (from < to && *from != byte)
        ++from;
    return from;
}

inline char* findByte(char* from, char* to, char byte)
{
    return const_cast<char*>(findByte(static_cast<const char*>(from), to, byte));
}

} // namespace quarnel::tiles
