// What quarnel-split tells: the manifest for pipelines, the lines for a
// person, the progress line on a terminal, and --help.
#pragma once

#include "tiles/tile_split.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel::split {

// One tile of the split, as the manifest lists it.
struct TileEntry {
    tiles::TileIndex tile;
    std::string name;
    std::string path;
    std::uint64_t bytes = 0;
    bool written = false;
};

// A file of the tiles' folder named, under the same names, for a tile the
// mesh does not occupy: an old tile.
struct OldTile {
    tiles::TileIndex tile;
    std::string name;
    std::string path;
    bool removed = false;
};

// What the split did.
struct SplitRecord {
    std::string mesh;
    std::string folder;
    std::string names;
    std::vector<TileEntry> tiles; // every occupied tile, in walk order
    std::optional<TileEntry> failedTile;
    std::string failure; // why it failed; empty when every tile was written
    std::string cause;   // of a tile's failure, as far as it can be told; or empty
    bool dryRun = false;         // the tiles were found and named, nothing written
    std::vector<OldTile> oldTiles; // after a split (or a dry run) that got through
};

void writeManifest(std::ostream& out, const SplitRecord& record);
void writeLines(std::ostream& out, const SplitRecord& record);

// The reason a tile failed, as the manifest and the error line give it.
std::string failureReason(tiles::TileOutcome::Failure failure);

// The progress line, redrawn in place at most a few times a second.
class ProgressLine {
  public:
    explicit ProgressLine(std::ostream& out) : out_(out) {}
    void show(const tiles::SplitProgress& progress);
    void finish(); // ends the line, if one was drawn

  private:
    void draw(std::chrono::steady_clock::time_point now);

    std::ostream& out_;
    std::chrono::steady_clock::time_point last_{};
    tiles::SplitProgress latest_;
    int drawnPass_ = -1;
    bool drawn_ = false;
    bool pending_ = false; // latest_ is not drawn yet
};

extern const char kHelp[];

} // namespace quarnel::split
