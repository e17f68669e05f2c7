// byteBits64 for any processor: the compiler's vector types compare sixteen
// bytes at once (as find_byte.h does), and a multiplication gathers the
// high bit of each of eight matches into one byte.
#pragma once

#include "tiles/find_byte.h"

#include <cstdint>
#include <cstring>

namespace quarnel::tiles {

namespace detail {

// The high bits of the eight bytes of `matches` (each 0 or 0xff), byte 0
// the lowest bit: each bit is moved to its place in the top byte, where no
// two of them meet.
inline std::uint64_t highBits(std::uint64_t matches)
{
    return ((matches & 0x8080808080808080u) * 0x0002040810204081u) >> 56;
}

} // namespace detail

// Bit i set where bytes[i] is `byte`, for i from 0 to 63.
inline std::uint64_t byteBits64(const char* bytes, char byte)
{
    std::uint64_t bits = 0;
    if constexpr (detail::kLittleEndian) {
        const detail::Bytes16 pattern = detail::splat16(byte);
        for (int i = 0; i < 4; ++i) {
            const detail::Bytes16 matches = detail::load16(bytes + 16 * i) == pattern;
            std::uint64_t low, high;
            std::memcpy(&low, &matches, sizeof low);
            std::memcpy(&high, reinterpret_cast<const char*>(&matches) + 8, sizeof high);
            bits |= (detail::highBits(low) | detail::highBits(high) << 8) << (16 * i);
        }
    } else {
        for (int i = 0; i < 64; ++i)
            bits |= static_cast<std::uint64_t>(bytes[i] == byte) << i;
    }
    return bits;
}

} // namespace quarnel::tiles
