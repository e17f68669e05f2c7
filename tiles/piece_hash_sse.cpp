// The quick piece hash in vector lanes on x86-64: SSE2's (every such
// processor has it) two lanes an instruction, AVX2's four where the
// processor has it (asked at run time); piece_hash_portable.cpp is the
// other processors' file, chosen by the build (QUARNEL_SIMD). The same
// value from each.
#include "tiles/piece_hash.h"

#include <immintrin.h>

namespace quarnel::tiles::detail {

namespace {

// Two lanes of a stripe: the words added to each other's lane, and the
// product of each keyed word's halves to its own.
inline __m128i accumulate(__m128i lanes, __m128i words, __m128i key)
{
    const __m128i keyed = _mm_xor_si128(words, key);
    const __m128i product = _mm_mul_epu32(keyed, _mm_shuffle_epi32(keyed, _MM_SHUFFLE(0, 3, 0, 1)));
    lanes = _mm_add_epi64(lanes, _mm_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_add_epi64(lanes, product);
}

inline __m128i scramble(__m128i lanes, __m128i key)
{
    const __m128i prime = _mm_set1_epi32(static_cast<int>(0x9e3779b1u));
    lanes = _mm_xor_si128(_mm_xor_si128(lanes, _mm_srli_epi64(lanes, 47)), key);
    const __m128i low = _mm_mul_epu32(lanes, prime);
    const __m128i high = _mm_mul_epu32(_mm_srli_epi64(lanes, 32), prime);
    return _mm_add_epi64(low, _mm_slli_epi64(high, 32));
}

void hashStripesSse2(std::uint64_t (&lanes)[8], const unsigned char* from, std::size_t stripes,
                     unsigned& inBlock)
{
    const std::uint64_t* keys = kPieceHashKeys.key;
    __m128i acc[4];
    for (int i = 0; i < 4; ++i)
        acc[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 2 * i));
    for (; stripes > 0; --stripes, from += kHashStripe) {
        for (int i = 0; i < 4; ++i)
            acc[i] = accumulate(
                acc[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + i),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + inBlock + 2 * i)));
        if (++inBlock == kStripesPerBlock) {
            for (int i = 0; i < 4; ++i)
                acc[i] = scramble(acc[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                              keys + kStripesPerBlock + 2 * i)));
            inBlock = 0;
        }
    }
    for (int i = 0; i < 4; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2 * i), acc[i]);
}

// The same with AVX2, four lanes an instruction. Its vectors stay in
// registers (the helpers are inlined whole): mingw-w64's compiler cannot
// align its stack for them.
#define QUARNEL_AVX2 __attribute__((target("avx2"), always_inline)) inline

QUARNEL_AVX2 __m256i accumulate(__m256i lanes, __m256i words, __m256i key)
{
    const __m256i keyed = _mm256_xor_si256(words, key);
    const __m256i product =
        _mm256_mul_epu32(keyed, _mm256_shuffle_epi32(keyed, _MM_SHUFFLE(0, 3, 0, 1)));
    lanes = _mm256_add_epi64(lanes, _mm256_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_add_epi64(lanes, product);
}

QUARNEL_AVX2 __m256i scramble(__m256i lanes, __m256i key)
{
    const __m256i prime = _mm256_set1_epi32(static_cast<int>(0x9e3779b1u));
    lanes = _mm256_xor_si256(_mm256_xor_si256(lanes, _mm256_srli_epi64(lanes, 47)), key);
    const __m256i low = _mm256_mul_epu32(lanes, prime);
    const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(lanes, 32), prime);
    return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

QUARNEL_AVX2 __m256i load256(const void* at)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) void hashStripesAvx2(std::uint64_t (&lanes)[8],
                                                     const unsigned char* from, std::size_t stripes,
                                                     unsigned& inBlock)
{
    const std::uint64_t* keys = kPieceHashKeys.key;
    __m256i a = load256(lanes);
    __m256i b = load256(lanes + 4);
    for (; stripes > 0; --stripes, from += kHashStripe) {
        a = accumulate(a, load256(from), load256(keys + inBlock));
        b = accumulate(b, load256(from + 32), load256(keys + inBlock + 4));
        if (++inBlock == kStripesPerBlock) {
            a = scramble(a, load256(keys + kStripesPerBlock));
            b = scramble(b, load256(keys + kStripesPerBlock + 4));
            inBlock = 0;
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4), b);
}

#undef QUARNEL_AVX2

} // namespace

void hashStripes(std::uint64_t (&lanes)[8], const unsigned char* from, std::size_t stripes,
                 unsigned& inBlock)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        hashStripesAvx2(lanes, from, stripes, inBlock);
    else
        hashStripesSse2(lanes, from, stripes, inBlock);
}

} // namespace quarnel::tiles::detail
