// Splitting a mesh by UV tile: one copy of the mesh per occupied tile, in
// which only that tile's texture coordinates keep their values.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace quarnel::tiles {

// The name of the mesh the split reads, in the folder it is given.
inline constexpr const char kMeshName[] = "output.obj";

// The tile file's name: "tile_%d.obj" with 1001 + u + 10 * v when `numbered`
// and u is 0..9, else "tile_u%d_v%d.obj" (a numbered name for u of 10 or
// more would be another tile's).
std::string tileFileName(int u, int v, bool numbered);

struct SplitSettings {
    // Tile files written together in one pass over the mesh. Bounded, so the
    // memory stays the same whatever the number of tiles.
    std::size_t batchSize = 64;
    // The mesh is read through a buffer of this size.
    std::size_t readBufferSize = 1 << 20;
    // Each tile file collects small pieces in a buffer of this size; larger
    // runs of unchanged bytes go straight from the read buffer to the file.
    std::size_t stagingSize = 64 << 10;
    // Called before each pass that writes tiles, for tests that change the
    // mesh between passes.
    std::function<void()> beforeEachPass;
};

// The walk: the plain way to split, and the yardstick for what a split
// leaves behind. It visits the occupied tiles with u outer and v inner; for
// each it writes the "writing: " line, reads the whole mesh again and writes
// that tile's file; it stops at the first tile that fails.
//
// Reads `folder` + "output.obj" and writes one tile file for each tile that
// its texture coordinates occupy, into `folder` (a prefix: it must end with a
// separator). Files go out in batches, but the console lines and the files
// left behind are the walk's. Each tile file is written under a temporary
// name and renamed over the tile name once complete, so a tile file holds
// either its new content or what it held before; a link at a tile name is
// replaced, never written through, and a read-only tile file is never
// replaced (that tile fails as one that cannot be created). The mesh must be
// a regular file (or a link to one). Console lines:
//   "Opening file:" + mesh path + "\n", once the mesh can be read;
//   "writing: " + tile path + "\n" before each tile;
//   "\nCannot open the file: " + path, when the mesh cannot be opened or read,
//        or a tile file cannot be created or put in place;
//   "\nCannot write the file: " + tile path, when a tile file cannot be fully written.
// Answers true when every tile file was written.
bool splitMeshByTile(std::string_view folder, bool numbered, std::ostream& console,
                     const SplitSettings& settings = {});

} // namespace quarnel::tiles
