// The quick piece hash a lane at a time, for processors without a vector
// file of ours (piece_hash_sse.cpp is x86-64's, chosen by the build,
// QUARNEL_SIMD): the same value.
#include "tiles/piece_hash.h"

#include <cstring>

namespace quarnel::tiles::detail {

void hashStripes(std::uint64_t (&lanes)[8], const unsigned char* from, std::size_t stripes,
                 unsigned& inBlock)
{
    const std::uint64_t* keys = kPieceHashKeys.key;
    for (; stripes > 0; --stripes, from += kHashStripe) {
        for (unsigned i = 0; i < 8; ++i) {
            std::uint64_t word;
            std::memcpy(&word, from + 8 * i, sizeof word); // least significant byte first
            const std::uint64_t keyed = word ^ keys[inBlock + i];
            lanes[i ^ 1] += word;
            lanes[i] += (keyed & 0xffffffffu) * (keyed >> 32);
        }
        if (++inBlock == kStripesPerBlock) {
            for (unsigned i = 0; i < 8; ++i)
                lanes[i] =
                    ((lanes[i] ^ (lanes[i] >> 47)) ^ keys[kStripesPerBlock + i]) * 0x9e3779b1u;
            inBlock = 0;
        }
    }
}

} // namespace quarnel::tiles::detail
