#include "tiles/coordinate_spans.h"

#include "tiles/scanf_float.h"

#include <cstddef>
#include <cstdint>

namespace quarnel::tiles {

namespace {

// Spans kept of a mesh's coordinate lines: 6 MiB. A mesh whose lines of one
// tile come in more, shorter spans is read and parsed once more instead.
constexpr std::size_t kMaxSpans = 1 << 18;

} // namespace

void CoordinateSpans::add(LinePlace place, int tile, std::string_view written)
{
    if (!complete_ || written == kZeroLine.substr(0, kWrittenLineSize))
        return;
    const auto size = static_cast<std::uint32_t>(place.size);
    if (!spans_.empty() && spans_.back().end() == place.at && spans_.back().tile == tile &&
        spans_.back().lineSize == size && spans_.back().size <= UINT32_MAX - size) {
        spans_.back().size += size;
        return;
    }
    if (spans_.size() == kMaxSpans) {
        complete_ = false;
        spans_ = {};
        return;
    }
    spans_.push_back({place.at, size, tile, size});
}

void TileLayout::add(const Pair& pair, int tile, std::string_view written, LinePlace place)
{
    if (!kept())
        return;
    constexpr std::size_t kLineSize = kZeroLine.size();
    // A line outside the grid is zeros in every tile, and so in the copy.
    char line[kMaxLineSize];
    if (place.size == 0 || (tile >= 0 && keptCoordinateLine(pair, written, line) != kLineSize)) {
        kept_ = false;
        spans_ = {};
        return;
    }
    if (tile >= 0) {
        const std::string_view text(line, kWrittenLineSize);
        spans_.add(
            {static_cast<std::uint64_t>(static_cast<std::int64_t>(place.at) + shift_), kLineSize},
            tile, text);
    }
    shift_ += static_cast<std::int64_t>(kLineSize) - static_cast<std::int64_t>(place.size);
}

} // namespace quarnel::tiles
