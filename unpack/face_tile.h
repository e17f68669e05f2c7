// The tile of a face: the tile holding the mean of its corners' texture
// coordinates (doubles, summed in corner order, divided by the corner count,
// then floor), and whether a corner lies outside that tile. Found exactly
// from the doubles, or from the four-byte numbers the first pass keeps of
// them wherever those can tell it.
#pragma once

#include <cstddef>
#include <vector>

namespace quarnel::unpack {

// Tiles further out than this are no tile: a face so placed has coordinates
// that are not UDIM texture space.
inline constexpr double kTileLimit = 1 << 30;

struct FaceTile {
    enum Kind {
        tiled,
        untiled, // a mean that is no number or lies far out
        unknown, // the kept numbers cannot tell: the doubles must
    };
    Kind kind = unknown;
    int u = 0, v = 0;
    bool crossing = false; // a corner outside the tile
};

// The rule itself, on the doubles of the corners.
FaceTile faceTile(const std::vector<double>& u, const std::vector<double>& v);

// A number of a texture coordinate kept in four bytes: the float nearest to
// it, with its lowest bit set when it is not exactly the double (so a kept
// number with that bit clear is the double, and one with it set lies within
// 2^-22 of its size, or 2^-126, from the double). A double no float comes
// near is kept as a number that always needs the double.
float keepNumber(double value);

// The rule on kept numbers: what the doubles would give, or unknown when the
// kept numbers lie too near a tile's border to tell.
FaceTile faceTileFromKept(const std::vector<float>& u, const std::vector<float>& v);

} // namespace quarnel::unpack
