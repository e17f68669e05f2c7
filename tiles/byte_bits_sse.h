// byteBits64 with SSE2, which every x86-64 processor has: a comparison and
// a byte mask for each sixteen bytes.
#pragma once

#include <cstdint>

#include <emmintrin.h>

namespace quarnel::tiles {

// Bit i set where bytes[i] is `byte`, for i from 0 to 63.
inline std::uint64_t byteBits64(const char* bytes, char byte)
{
    const __m128i pattern = _mm_set1_epi8(byte);
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern)));
        bits |= static_cast<std::uint64_t>(mask) << (16 * i);
    }
    return bits;
}

} // namespace quarnel::tiles
