// Splitting a mesh by UV tile: one copy of the mesh per occupied tile, in
// which only that tile's texture coordinates keep their values.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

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
};

// Reads `folder` + "output.obj" and writes one tile file for each tile that
// its texture coordinates occupy, into `folder` (a prefix: it must end with a
// separator). Files go out in batches, but the console lines and the files
// left behind are those of writing one tile after another, u outer, v inner,
// and stopping at the first failure. Console lines:
//   "Opening file:" + mesh path + "\n", once the mesh can be read;
//   "writing: " + tile path + "\n" before each tile;
//   "\nCannot open the file: " + path, when the mesh cannot be opened or read,
//        or a tile file cannot be created;
//   "\nCannot write the file: " + tile path, when a tile file cannot be fully written.
// Answers true when every tile file was written.
bool splitMeshByTile(const std::string& folder, bool numbered, std::ostream& console,
                     const SplitSettings& settings = {});

} // namespace quarnel::tiles
