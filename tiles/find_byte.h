// Searching a buffer for one byte, or for an LF without its CR, sixteen bytes
// at a time. The split looks
// for line ends and CRs in every line of the mesh, and some C runtimes'
// memchr (the one the Windows build runs on under Wine) goes a byte at a
// time; a call per line costs more than the search on short lines anyway.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarnel::tiles {

namespace detail {

// Sixteen bytes handled at once (GCC's and Clang's vector types, SSE2 on
// x86-64); a comparison makes each matching byte 0xff.
using Bytes16 = char __attribute__((vector_size(16)));

inline Bytes16 load16(const char* at)
{
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

inline Bytes16 splat16(char byte)
{
    Bytes16 bytes;
    for (int i = 0; i < 16; ++i)
        bytes[i] = byte;
    return bytes;
}

// The offset of the first matching byte in `matches`, or 16 when none.
inline int firstMatch(Bytes16 matches)
{
    std::uint64_t low, high;
    std::memcpy(&low, &matches, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&matches) + 8, sizeof high);
    if (low != 0)
        return std::countr_zero(low) / 8;
    if (high != 0)
        return 8 + std::countr_zero(high) / 8;
    return 16;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

} // namespace detail

// The first `byte` in [from, to), or `to` when there is none.
inline const char* findByte(const char* from, const char* to, char byte)
{
    if constexpr (detail::kLittleEndian) {
        const detail::Bytes16 pattern = detail::splat16(byte);
        for (; to - from >= 64; from += 64) {
            const detail::Bytes16 any =
                (detail::load16(from) == pattern) | (detail::load16(from + 16) == pattern) |
                (detail::load16(from + 32) == pattern) | (detail::load16(from + 48) == pattern);
            if (detail::firstMatch(any) < 16)
                break;
        }
        for (; to - from >= 16; from += 16)
            if (int at = detail::firstMatch(detail::load16(from) == pattern); at < 16)
                return from + at;
    }
    while (from < to && *from != byte)
        ++from;
    return from;
}

// The first LF in [from, to) without a CR right before it (an LF at `from`
// has none), or `to` when there is none.
inline const char* findLfWithoutCr(const char* from, const char* to)
{
    if (from < to && *from == '\n')
        return from;
    const char* at = from + 1; // from here on the byte before is in range
    if constexpr (detail::kLittleEndian) {
        const detail::Bytes16 lf = detail::splat16('\n'), cr = detail::splat16('\r');
        for (; to - at >= 16; at += 16) {
            detail::Bytes16 bare = (detail::load16(at) == lf) & ~(detail::load16(at - 1) == cr);
            if (int offset = detail::firstMatch(bare); offset < 16)
                return at + offset;
        }
    }
    for (; at < to; ++at)
        if (*at == '\n' && at[-1] != '\r')
            return at;
    return to;
}

inline char* findByte(char* from, char* to, char byte)
{
    return const_cast<char*>(findByte(static_cast<const char*>(from), to, byte));
}

} // namespace quarnel::tiles
