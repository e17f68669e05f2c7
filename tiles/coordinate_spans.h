// Where a mesh's texture-coordinate lines stand, as its first pass finds
// them, so that the passes that write tiles need not parse it again.
#pragma once

#include "tiles/mesh_reader.h"
#include "tiles/scanf_float.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::tiles {

// Neighbouring texture-coordinate lines of one tile, all in the written form
// and of one size with their line ends (LF or CR LF).
struct CoordinateSpan {
    std::uint64_t at;
    std::uint32_t size;
    int tile; // -1 outside the grid
    std::uint32_t lineSize;
    std::uint64_t end() const { return at + size; }
    std::uint64_t lines() const { return size / lineSize; }
};

// The coordinate lines of a mesh, as the first pass finds them, in spans, as
// long as they take no more than a few MiB: then the passes that write
// tiles need not parse the mesh again, and a batch of tiles that share the
// mesh's blocks (tiles/block_writer.h) need not even read all of it.
class CoordinateSpans {
  public:
    // A line in the written form at `place` of `tile`. Lines of zeros, the
    // same in every tile file, are not kept.
    void add(LinePlace place, int tile, std::string_view written)
    {
        if (!isZeroLine(written))
            addLine(place, tile);
    }
    // The same for any line that is not of zeros. Mostly it extends the last
    // span, here, inlined into the first pass.
    void addLine(LinePlace place, int tile)
    {
        const auto size = static_cast<std::uint32_t>(place.size);
        if (!spans_.empty() && spans_.back().end() == place.at && spans_.back().tile == tile &&
            spans_.back().lineSize == size && spans_.back().size <= UINT32_MAX - size) {
            spans_.back().size += size;
            return;
        }
        addSpan(place, tile);
    }

    // False once they were too many to keep (and were let go).
    bool complete() const { return complete_; }
    std::span<const CoordinateSpan> spans() const { return spans_; }

  private:
    void addSpan(LinePlace place, int tile);

    std::vector<CoordinateSpan> spans_;
    bool complete_ = true;
};

// Where the coordinate lines stand in the tile files of a mesh whose tiles
// have one byte layout among themselves, though maybe not the mesh's: every
// line of a tile in the grid, as its tile writes it (keptCoordinateLine), is
// as long as a line of zeros, and no line end is translated. Each tile file
// is then the mesh's layout copy (tiles/layout_copy.h: every such line as its
// tile writes it, every other as zeros) with zeros over the lines of the
// other tiles, so the lines' places in the copy are all that a writer of
// shared blocks needs (tiles/block_writer.h).
class TileLayout {
  public:
    // Goes on from the spans of the lines so far, all in the written form,
    // where the copy holds them as the mesh does.
    explicit TileLayout(CoordinateSpans spans) : spans_(std::move(spans)) {}

    // The next coordinate line, at `place` in the mesh.
    void add(const Pair& pair, int tile, LinePlace place);

    // False once a line broke the layout, or the spans were too many to keep.
    bool kept() const { return kept_ && spans_.complete(); }
    const CoordinateSpans& spans() const { return spans_; }

    // The size of every tile file of a mesh of `meshSize` bytes.
    std::uint64_t tileSize(std::uint64_t meshSize) const
    {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(meshSize) + shift_);
    }

  private:
    CoordinateSpans spans_;
    std::int64_t shift_ = 0; // where the tiles' bytes stand less where the mesh's do
    bool kept_ = true;
};

} // namespace quarnel::tiles
