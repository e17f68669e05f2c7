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
    if (!complete_ || isZeroLine(written))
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

} // namespace quarnel::tiles
