// Decimal digits read eight bytes a step: faces are most of a mesh, each
// holds many indices, and nearly every `vt` line holds two short numbers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarnel::obj {

// The eight bytes of a text from `at` (at < end; the text starts at `text`)
// as one little-endian word, the bytes past `end` read as 0; false when the
// text is shorter than eight bytes. Nothing outside [text, end) is read.
[[gnu::always_inline]] inline bool loadEight(const char* text, const char* at, const char* end,
                                             std::uint64_t& word)
{
    if (end - at >= 8) {
        std::memcpy(&word, at, 8);
        return true;
    }
    if (end - text < 8)
        return false;
    std::memcpy(&word, end - 8, 8);
    word >>= 8 * (at - (end - 8));
    return true;
}

// How many decimal digits `word` starts with (8 when it is all digits), and
// their value, a branch per number rather than a digit. The first byte that
// is not a digit is found exactly: below it no byte borrows or carries into
// the next.
[[gnu::always_inline]] inline int leadingDigits(std::uint64_t word, std::uint64_t& value)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    const std::uint64_t digits = word - 0x30 * kOnes;
    const std::uint64_t notDigit = ((word + 0x46 * kOnes) | digits) & (0x80 * kOnes);
    const int count = notDigit ? std::countr_zero(notDigit) / 8 : 8;
    if (count == 0)
        return 0;
    std::uint64_t v = digits << (8 * (8 - count)); // the first digit most significant
    v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ffu;
    v = (v * 100 + (v >> 16)) & 0x0000ffff0000ffffu;
    value = (v * 10000 + (v >> 32)) & 0xffffffffu;
    return count;
}

} // namespace quarnel::obj
