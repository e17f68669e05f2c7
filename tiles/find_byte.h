// Searching a buffer for one byte, eight bytes at a time. The split looks for
// line ends and CRs in every line of the mesh, and some C runtimes' memchr
// (the one the Windows build runs on under Wine) goes a byte at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarnel::tiles {

// The first `byte` in [from, to), or `to` when there is none.
inline const char* findByte(const char* from, const char* to, char byte)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        const std::uint64_t pattern = kOnes * static_cast<unsigned char>(byte);
        for (; to - from >= 8; from += 8) {
            std::uint64_t word;
            std::memcpy(&word, from, sizeof word);
            word ^= pattern; // the bytes equal to `byte` are now zero
            // The lowest zero byte sets its high bit here; only bytes above
            // a zero byte can be set falsely, so the lowest set bit is right.
            std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
            if (zeros != 0)
                return from + std::countr_zero(zeros) / 8;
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
