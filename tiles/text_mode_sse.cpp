// The CRs put before LFs with SSSE3's byte shuffle, on x86-64 processors
// that have it (asked at run time); text_mode_portable.cpp is the other
// processors' file, chosen by the build (QUARNEL_SIMD).
#include "tiles/text_mode.h"

#include <tmmintrin.h>

namespace quarnel::tiles {

namespace detail {

namespace {

// Where each of eight bytes goes when a CR is put before those of them that
// are marked (bit i for byte i): for each of the 256 marks, the byte each
// place of the result takes (a CR's place takes none: -128) and the CRs to
// put in those places, and the size of the result.
struct Spread {
    char from[256][16];
    char crs[256][16];
    unsigned char size[256];
};

constexpr Spread makeSpread()
{
    Spread spread{};
    for (int marks = 0; marks < 256; ++marks) {
        int at = 0;
        for (int byte = 0; byte < 8; ++byte) {
            if (marks & (1 << byte)) {
                spread.from[marks][at] = -128;
                spread.crs[marks][at++] = '\r';
            }
            spread.from[marks][at++] = static_cast<char>(byte);
        }
        for (int rest = at; rest < 16; ++rest)
            spread.from[marks][rest] = -128;
        spread.size[marks] = static_cast<unsigned char>(at);
    }
    return spread;
}

constexpr Spread kSpread = makeSpread();

// Puts the low eight bytes of `bytes` at `at` with a CR before each marked
// one, as a single shuffle and a single 16-byte store, and answers where
// the result ends.
__attribute__((target("ssse3"))) inline char* spreadEight(__m128i bytes, unsigned marks, char* at)
{
    const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpread.from[marks]));
    const __m128i crs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpread.crs[marks]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_or_si128(_mm_shuffle_epi8(bytes, from), crs));
    return at + kSpread.size[marks];
}

} // namespace

// SSSE3's byte shuffle: each block of sixteen bytes goes out in two
// shuffles, with no branch on where its LFs are; the blocks' way costs a
// mispredicted branch a line.
__attribute__((target("ssse3"))) std::size_t
crBeforeLfByShuffles(const char* from, const char* to, char* out, bool crBefore, bool always)
{
    char* at = out;
    if (from == to)
        return 0;
    // The first byte, whose predecessor is not in range; after it, each
    // block's LFs are compared with the bytes before them.
    if (*from == '\n' && (always || !crBefore))
        *at++ = '\r';
    *at++ = *from++;
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; to - from >= 16; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i marked = _mm_cmpeq_epi8(block, lf);
        if (!always) {
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from - 1));
            marked = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), marked);
        }
        const auto marks = static_cast<unsigned>(_mm_movemask_epi8(marked));
        at = spreadEight(block, marks & 0xff, at);
        at = spreadEight(_mm_srli_si128(block, 8), marks >> 8, at);
    }
    for (; from < to; ++from) {
        if (*from == '\n' && (always || from[-1] != '\r'))
            *at++ = '\r';
        *at++ = *from;
    }
    return static_cast<std::size_t>(at - out);
}

bool shufflesBytes()
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

} // namespace detail

} // namespace quarnel::tiles
