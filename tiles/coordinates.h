// A texture coordinate's pair and the grid of tiles it lies in.
#pragma once

namespace quarnel::tiles {

constexpr int kTilesPerAxis = 512;
constexpr int kTileCount = kTilesPerAxis * kTilesPerAxis;

// The pair a pass keeps while it reads: a line that supplies fewer than two
// numbers keeps the rest from the line before.
struct Pair {
    float u = 0.0f;
    float v = 0.0f;
};

// The tile of a pair as an index u * 512 + v, or -1 when either floor lies
// outside 0..511 (negative, 512 or more, infinite or NaN).
inline int tileOf(const Pair& pair)
{
    // Written so that NaN fails both tests; -0.0 passes and lies in tile 0.
    if (!(pair.u >= 0.0f && pair.u < kTilesPerAxis && pair.v >= 0.0f && pair.v < kTilesPerAxis))
        return -1;
    return static_cast<int>(pair.u) * kTilesPerAxis + static_cast<int>(pair.v);
}

} // namespace quarnel::tiles
