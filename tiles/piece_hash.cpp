/*
 * Hashes a stream of bytes that may arrive in chunks of any size. Whole stripes go straight into
 * eight running lanes, and a shorter tail waits in a buffer until later bytes fill it, so the
 * result doesn't depend on how the stream was cut. Finishing works on copies, so more bytes can be
 * added afterwards.
 */
#include "tiles/piece_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace quarnel::tiles {

namespace {

constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87ULL;
constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fULL;
constexpr std::uint64_t kPrime3 = 0x165667b19e3779f9ULL;

std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t avalanche(std::uint64_t hash)
{
    hash ^= hash >> 37;
    hash *= kPrime3;
    return hash ^ (hash >> 32);
}

} // namespace

void PieceHash::add(const char* bytes, std::size_t size)
{
    auto from = reinterpret_cast<const unsigned char*>(bytes);
    total_ += size;
    // Between calls fewer than 64 bytes are held. With 60 held and 100 added, 4 complete the
    // stripe, one more stripe is hashed directly and 32 are held.
    if (heldSize_ > 0) {
        const std::size_t piece = std::min(size, detail::kHashStripe - heldSize_);
        std::memcpy(held_ + heldSize_, from, piece);
        heldSize_ += piece;
        from += piece;
        size -= piece;
        // The input is used up here; going on would reset heldSize_ and lose the held bytes.
        if (heldSize_ < detail::kHashStripe)
            return;
        detail::hashStripes(lanes_, held_, 1, inBlock_);
        heldSize_ = 0;
    }
    const std::size_t stripes = size / detail::kHashStripe;
    if (stripes > 0)
        detail::hashStripes(lanes_, from, stripes, inBlock_);
    heldSize_ = size - stripes * detail::kHashStripe;
    std::memcpy(held_, from + stripes * detail::kHashStripe, heldSize_);
}

std::uint64_t PieceHash::value() const
{
    std::uint64_t lanes[8];
    std::copy(std::begin(lanes_), std::end(lanes_), lanes);
    if (heldSize_ > 0) {
        // The last bytes padded with zeros: the count of bytes below tells
        // them from zeros of the stream.
        unsigned char last[detail::kHashStripe] = {};
        std::memcpy(last, held_, heldSize_);
        // hashStripes advances its counter, so it gets a copy and the stream's own place stays
        // put.
        unsigned inBlock = inBlock_;
        detail::hashStripes(lanes, last, 1, inBlock);
    }
    const std::uint64_t* key = detail::kPieceHashKeys.key + 3; // not a stripe's own keys
    std::uint64_t hash = total_ * kPrime1;
    for (int i = 0; i < 8; i += 2)
        hash += foldedProduct(lanes[i] ^ key[i], lanes[i + 1] ^ key[i + 1]);
    return avalanche(hash ^ std::rotl(total_, 17) * kPrime2);
}

} // namespace quarnel::tiles
