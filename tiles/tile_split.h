// Splitting a mesh by UV tile: one copy of the mesh per occupied tile, in
// which only that tile's texture coordinates keep their values.
#pragma once

#include "tiles/mesh_fingerprint.h"
#include "tiles/tile_files.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::tiles {

// The name of the mesh the split reads, in the folder it is given.
inline constexpr const char kMeshName[] = "output.obj";

// The tile's number, 1001 + u + 10 * v, for u of 0..9; none for u of 10 or
// more, whose number would be another tile's.
std::optional<int> tileNumber(int u, int v);

// The tile file's name: "tile_%d.obj" with the tile's number when `numbered`
// and the tile has one, else "tile_u%d_v%d.obj".
std::string tileFileName(int u, int v, bool numbered);

// Whether `name` is one the split gives its temporaries, which a later split
// in that folder removes as a killed split's leftover.
bool isTemporaryName(std::string_view name);

struct SplitSettings {
    // Tile files written together in one pass over the mesh. Bounded, so the
    // memory stays the same whatever the number of tiles.
    std::size_t batchSize = 64;
    // The mesh is read through a buffer of this size.
    std::size_t readBufferSize = 1 << 20;
    // Each tile file collects small pieces in a buffer of this size; larger
    // runs of unchanged bytes go straight from the read buffer to the file.
    std::size_t stagingSize = 64 << 10;
    // Where the file system can share blocks between files (XFS with
    // reflink, btrfs) and every tile has the mesh's layout, tile files share
    // the mesh's unchanged blocks and only the others are written. Off, every
    // byte is written, as the benchmark compares.
    bool shareBlocks = true;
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

struct TileIndex {
    int u = 0;
    int v = 0;
};

// Where a split is, for a progress display: `pass` 0 finds the tiles, each
// later one writes a batch of them.
struct SplitProgress {
    int pass = 0;
    std::uint64_t bytesRead = 0; // of this pass
    std::uint64_t meshBytes = 0;
    std::size_t tilesDone = 0; // put in place
    std::size_t tileCount = 0; // occupied; 0 during the first pass
    int passes = 0;            // the passes the split expects to take; 0 during the first
};

// What became of a tile the walk reached.
struct TileOutcome {
    enum class Failure { none, cannotCreate, cannotWrite, meshUnreadable };
    TileIndex tile;
    std::string path;
    std::uint64_t bytes = 0; // of the file put in place
    Failure failure = Failure::none;
    // Where it could not be written in place (its folder letting no new file
    // take its place) because of what its name is.
    InPlaceRefusal refusal = InPlaceRefusal::none;
    bool written() const { return failure == Failure::none; }
};

// A split of any mesh into any folder under any names, with the split's
// writer and console lines (splitMeshByTile is this with the mesh
// `folder` + "output.obj", the same folder and tileFileName).
struct SplitRequest {
    std::string meshPath;
    std::string folder; // a prefix of the tile paths: it ends with a separator, or is empty
    std::function<std::string(int u, int v)> tileName;
    // Optional. Given the occupied tiles in walk order once the first pass
    // has found them; answering false ends the split before anything is
    // written (and before leftovers are reclaimed).
    std::function<bool(std::span<const TileIndex>)> beforeWriting;
    // Whether the first pass may write the first tile it meets into a
    // temporary as it reads (removed if the split is refused or fails), so
    // that a mesh of one tile is read once. False: nothing is written before
    // beforeWriting agrees.
    bool firstPassWrites = true;
    // Optional: called every few thousand lines read and after each tile.
    std::function<void(const SplitProgress&)> progress;
    // Optional: called for each tile put in place, and for the one that fails.
    std::function<void(const TileOutcome&)> tileDone;
    // Optional: called once the first pass has read the whole mesh, with its
    // fingerprint (what a manifest gives to tell a rewritten mesh).
    std::function<void(const MeshFingerprint&)> meshRead;
    // Optional: called once the first pass has read the whole mesh, when
    // some of its texture-coordinate lines hold no number (`vt banana 0.5`,
    // which takes the last line's coordinates): how many, and where in the
    // file the first starts.
    std::function<void(std::uint64_t count, std::uint64_t firstAt)> linesWithoutNumber;
};

enum class SplitResult { written, meshUnreadable, tileFailed, refused };

SplitResult splitMesh(const SplitRequest& request, std::ostream& console,
                      const SplitSettings& settings = {});

} // namespace quarnel::tiles
