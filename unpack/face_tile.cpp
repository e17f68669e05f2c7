#include "unpack/face_tile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quarnel::unpack {

namespace {

// Beyond this a double is kept as a number that always needs the double.
constexpr double kLargestKept = 0x1p64;
// A NaN with its lowest bit set: that number.
constexpr std::uint32_t kFarBits = 0x7fc00001u;

// std::floor without a call into the C library (x86-64 has no rounding
// instruction before SSE4.1): exact for what a float or a tile holds, the
// C library's for the rest.
double floorOf(double x)
{
    if (!(std::fabs(x) < 0x1p62))
        return std::floor(x);
    const auto whole = static_cast<double>(static_cast<std::int64_t>(x));
    return whole > x ? whole - 1.0 : whole;
}

bool isExact(float kept)
{
    return (std::bit_cast<std::uint32_t>(kept) & 1u) == 0;
}

// The rule, on numbers that are the doubles (or floats that are exactly
// them: the sums and the differences are then the same doubles).
template <typename Number>
FaceTile byTheRule(const std::vector<Number>& u, const std::vector<Number>& v)
{
    double sumU = 0.0, sumV = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        sumU += static_cast<double>(u[i]);
        sumV += static_cast<double>(v[i]);
    }
    const double count = static_cast<double>(u.size());
    const double tileU = floorOf(sumU / count), tileV = floorOf(sumV / count);
    FaceTile tile;
    if (!(std::fabs(tileU) < kTileLimit && std::fabs(tileV) < kTileLimit)) {
        tile.kind = FaceTile::untiled;
        return tile;
    }
    tile.kind = FaceTile::tiled;
    tile.u = static_cast<int>(tileU);
    tile.v = static_cast<int>(tileV);
    for (std::size_t i = 0; i < u.size() && !tile.crossing; ++i) {
        const double du = static_cast<double>(u[i]) - tileU;
        const double dv = static_cast<double>(v[i]) - tileV;
        tile.crossing = du < 0.0 || du > 1.0 || dv < 0.0 || dv > 1.0;
    }
    return tile;
}

// The floor of the doubles' mean of one axis, from kept numbers not all
// exact, `margin` telling how far that mean may lie from `mean`; false when
// it lies too near an integer to tell.
bool keptMeanFloor(double mean, double margin, double& floor)
{
    floor = floorOf(mean - margin);
    return floor == floorOf(mean + margin);
}

// Whether kept numbers lie outside [tile, tile + 1] as their doubles do:
// an exact one is its double; one that is not may lie `margin` away.
struct Outside {
    bool yes = false, unsure = false;
    void add(float kept, double tile, double margin)
    {
        const double offset = static_cast<double>(kept) - tile;
        if (isExact(kept)) {
            yes = yes || offset < 0.0 || offset > 1.0;
            return;
        }
        yes = yes || offset < -margin || offset > 1.0 + margin;
        unsure = unsure || !(offset > margin && offset < 1.0 - margin);
    }
};

// The quick answer for nearly every face: every corner's kept numbers at
// least 2^-10 inside one tile, a tile within 2^10 of the first. Each double
// then lies within 2^-11 of its kept number, so inside the tile too, and so
// does their mean, whatever the rounding of the sums (n^2 2^-42 at most).
bool wellInside(const std::vector<float>& u, const std::vector<float>& v, FaceTile& tile)
{
    constexpr double kInside = 0x1p-10;
    if (!(std::fabs(u[0]) < 1024.0f && std::fabs(v[0]) < 1024.0f))
        return false;
    const double tileU = floorOf(u[0]), tileV = floorOf(v[0]);
    bool inside = true;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const double offsetU = static_cast<double>(u[i]) - tileU;
        const double offsetV = static_cast<double>(v[i]) - tileV;
        inside &= (offsetU >= kInside) & (offsetU <= 1.0 - kInside) & (offsetV >= kInside) &
                  (offsetV <= 1.0 - kInside);
    }
    if (!inside)
        return false;
    tile.kind = FaceTile::tiled;
    tile.u = static_cast<int>(tileU);
    tile.v = static_cast<int>(tileV);
    tile.crossing = false;
    return true;
}

} // namespace

FaceTile faceTile(const std::vector<double>& u, const std::vector<double>& v)
{
    return byTheRule(u, v);
}

float keepNumber(double value)
{
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN(); // exact: the mean is no number either
    if (!(std::fabs(value) <= kLargestKept))
        return std::bit_cast<float>(kFarBits);
    const float kept = static_cast<float>(value);
    const auto bits = std::bit_cast<std::uint32_t>(kept);
    if (static_cast<double>(kept) == value && (bits & 1u) == 0)
        return kept;
    return std::bit_cast<float>(bits | 1u);
}

FaceTile faceTileFromKept(const std::vector<float>& u, const std::vector<float>& v)
{
    if (FaceTile tile; wellInside(u, v, tile))
        return tile;
    std::uint32_t bits = 0;
    double sumU = 0.0, sumV = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        bits |= std::bit_cast<std::uint32_t>(u[i]) | std::bit_cast<std::uint32_t>(v[i]);
        const double du = static_cast<double>(u[i]), dv = static_cast<double>(v[i]);
        sumU += du;
        sumV += dv;
        largest = std::max(largest, std::max(std::fabs(du), std::fabs(dv)));
    }
    if (!(bits & 1u)) // all exact: the doubles themselves
        return byTheRule(u, v);
    FaceTile tile;
    if (std::isnan(sumU) || std::isnan(sumV)) {
        // An exact NaN makes the doubles' mean one; only a number far out
        // (kept as a NaN that is not exact) leaves it unknown.
        for (std::size_t i = 0; i < u.size(); ++i)
            if ((std::isnan(u[i]) && isExact(u[i])) || (std::isnan(v[i]) && isExact(v[i])))
                tile.kind = FaceTile::untiled;
        return tile;
    }
    // How far the doubles' means may lie from these: each kept number lies
    // within 2^-22 of `largest` (or 2^-126) of its double, the sums round by
    // at most n * 2^-53 of the sum of magnitudes each, the divisions (here a
    // multiplication) by 2^-52 of the mean.
    const auto count = static_cast<double>(u.size());
    const double inverseCount = 1.0 / count;
    const double meanMargin = largest * (0x1p-22 + count * 0x1p-50) + 0x1p-126;
    double tileU = 0.0, tileV = 0.0;
    if (!keptMeanFloor(sumU * inverseCount, meanMargin, tileU) ||
        !keptMeanFloor(sumV * inverseCount, meanMargin, tileV))
        return tile; // unknown
    if (!(std::fabs(tileU) < kTileLimit && std::fabs(tileV) < kTileLimit)) {
        tile.kind = FaceTile::untiled;
        return tile;
    }
    // How far a number not exact may lie from its double, rounding of the
    // difference included.
    const double margin = largest * (0x1p-22 + 0x1p-50) +
                          (std::max(std::fabs(tileU), std::fabs(tileV)) + 1.0) * 0x1p-50 + 0x1p-126;
    Outside outside;
    for (std::size_t i = 0; i < u.size(); ++i) {
        outside.add(u[i], tileU, margin);
        outside.add(v[i], tileV, margin);
    }
    if (outside.unsure && !outside.yes)
        return tile; // unknown
    tile.kind = FaceTile::tiled;
    tile.u = static_cast<int>(tileU);
    tile.v = static_cast<int>(tileV);
    tile.crossing = outside.yes;
    return tile;
}

} // namespace quarnel::unpack
