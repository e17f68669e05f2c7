// The quick hash of the pieces a split compares between its passes, where
// no fingerprint of the mesh is asked for: a value that lives only within
// one split and is never shown, so it need match no other program's.
// XXH3's shape: eight lanes, each stripe of 64 bytes added as it is beside
// the 32×32-bit products of its words with a key of its place in the block,
// the lanes scrambled after each block of 16 stripes. That takes a stripe
// in a few vector instructions, several times quicker than ContentHash's
// 64-bit multiplies, and a stripe moved, swapped or changed still changes
// the value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel::tiles {

namespace detail {

inline constexpr std::size_t kHashStripe = 64;
inline constexpr unsigned kStripesPerBlock = 16;

// The keys: stripe n of a block takes keys n to n + 7, the scramble keys
// 16 to 23. Any mixed bits serve; these are splitmix64's from 0.
struct PieceHashKeys {
    std::uint64_t key[24];
};

constexpr PieceHashKeys makePieceHashKeys()
{
    PieceHashKeys keys{};
    std::uint64_t state = 0;
    for (std::uint64_t& key : keys.key) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        key = z ^ (z >> 31);
    }
    return keys;
}

inline constexpr PieceHashKeys kPieceHashKeys = makePieceHashKeys();

// Adds `stripes` whole stripes at `from` to `lanes`; `inBlock` is the place
// of the first in its block, and is moved on. One file a processor
// (piece_hash_sse.cpp, piece_hash_portable.cpp), the same value from each.
void hashStripes(std::uint64_t (&lanes)[8], const unsigned char* from, std::size_t stripes,
                 unsigned& inBlock);

} // namespace detail

class PieceHash {
  public:
    void add(const char* bytes, std::size_t size);
    std::uint64_t value() const;

  private:
    std::uint64_t lanes_[8] = {0x9e3779b1,
                               0x9e3779b185ebca87ULL,
                               0xc2b2ae3d27d4eb4fULL,
                               0x165667b19e3779f9ULL,
                               0x85ebca77c2b2ae63ULL,
                               0x85ebca77,
                               0x27d4eb2f165667c5ULL,
                               0x9e3779b1};
    unsigned char held_[detail::kHashStripe] = {};
    std::size_t heldSize_ = 0;
    unsigned inBlock_ = 0;
    std::uint64_t total_ = 0;
};

} // namespace quarnel::tiles
