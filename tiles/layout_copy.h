// The layout copy of a mesh whose tile files share one byte layout, but not
// the mesh's (see TileLayout in tiles/coordinate_spans.h): the mesh with
// every coordinate line in the grid as its tile writes it and every other as
// a line of zeros. Each tile file is this copy with zeros over the other
// tiles' lines, so the tiles are made copies of it that share its blocks
// (HeldFile::shareBlocksOf) and write only the blocks that differ
// (tiles/block_writer.h), as they do from a mesh of that layout itself.
#pragma once

#include "tiles/coordinates.h"
#include "tiles/mesh_reader.h"
#include "tiles/tile_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace quarnel::tiles {

// A mesh sink (mesh_reader.h) that writes the layout copy into `file`, a
// copy of the mesh, from `at` on: from the first line where the copy
// differs from the mesh, the first pass's sink handing it what it reads
// from there.
class LayoutCopyWriter {
  public:
    LayoutCopyWriter(HeldFile& file, std::uint64_t at);

    void copyFileText(const char* bytes, std::size_t size, bool unchanged);
    void coordinate(const Pair& pair, std::string_view written);

    // Writes out what is staged. False when not everything was written, or
    // when the mesh read did not have the layout the first pass found (it
    // changed since): the copy does not hold what the tiles should.
    bool finish();

    // The copy's size so far.
    std::uint64_t bytes() const { return at_ + stagedSize_; }

  private:
    void put(const char* bytes, std::size_t size);
    void flush();

    HeldFile& file_;
    std::unique_ptr<char[]> staged_;
    std::size_t stagedSize_ = 0;
    std::uint64_t at_; // where the staged bytes go
    bool ok_ = true;
};
static_assert(TakesFileText<LayoutCopyWriter> && TakesWrittenCoordinates<LayoutCopyWriter>,
              "the copy takes runs as they stand in the file, and coordinates with their text");

} // namespace quarnel::tiles
