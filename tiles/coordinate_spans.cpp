#include "tiles/coordinate_spans.h"

#include "tiles/scanf_float.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quarnel::tiles {

namespace {

// Spans kept of a mesh's coordinate lines: 6 MiB. A mesh whose lines of one
// tile come in more, shorter spans is read and parsed once more instead.
constexpr std::size_t kMaxSpans = 1 << 18;

} // namespace

void CoordinateSpans::addSpan(LinePlace place, int tile)
{
    if (!complete_)
        return;
    if (spans_.size() == kMaxSpans) {
        complete_ = false;
        spans_ = {};
        return;
    }
    const auto size = static_cast<std::uint32_t>(place.size);
    spans_.push_back({place.at, size, tile, size});
}

namespace {

// Whether "%f" writes `number`, of a tile in the grid (so 0 or more, or -0),
// in the 8 characters of "D.DDDDDD": every float below 10 (the largest is
// 9.99999905) rounds to at most 9.999999, but -0 is written "-0.000000".
bool inEightCharacters(float number)
{
    return !std::signbit(number) && number < 10.0f;
}

} // namespace

void TileLayout::add(const Pair& pair, int tile, LinePlace place)
{
    if (!kept())
        return;
    constexpr std::size_t kLineSize = kZeroLine.size();
    // A line outside the grid is zeros in every tile, and so in the copy.
    if (place.size == 0 ||
        (tile >= 0 && !(inEightCharacters(pair.u) && inEightCharacters(pair.v)))) {
        kept_ = false;
        spans_ = {};
        return;
    }
    // A line of zeros is the same in every tile: nothing to write for it.
    if (tile >= 0 && !(pair.u == 0 && pair.v == 0))
        spans_.addLine(
            {static_cast<std::uint64_t>(static_cast<std::int64_t>(place.at) + shift_), kLineSize},
            tile);
    shift_ += static_cast<std::int64_t>(kLineSize) - static_cast<std::int64_t>(place.size);
}

} // namespace quarnel::tiles
