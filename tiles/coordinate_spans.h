// Where a mesh's texture-coordinate lines stand, as its first pass finds
// them, so that the passes that write tiles need not parse it again.
#pragma once

#include "tiles/mesh_reader.h"

#include <cstdint>
#include <span>
#include <string_view>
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
    void add(LinePlace place, int tile, std::string_view written);

    // False once they were too many to keep (and were let go).
    bool complete() const { return complete_; }
    std::span<const CoordinateSpan> spans() const { return spans_; }

  private:
    std::vector<CoordinateSpan> spans_;
    bool complete_ = true;
};

} // namespace quarnel::tiles
