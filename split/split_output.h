// What quarnel-split tells: the manifest for pipelines, the lines for a
// person, the progress line on a terminal, and --help.
#pragma once

#include "programs/failure_kind.h"
#include "split/mesh_identity.h"
#include "tiles/tile_split.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel::split {

// One tile of the split, as the manifest lists it.
struct TileEntry {
    tiles::TileIndex tile;
    std::string name; // empty, with `unnamed`, for a tile the naming gives no name
    std::string path;
    std::uint64_t bytes = 0;
    bool written = false;
    std::string unnamed; // why the tile has no name (no <UDIM> number); empty when it has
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
    programs::FailureKind failureKind =
        programs::FailureKind::outputFailed; // of the failure, when there is one
    bool dryRun = false;                     // a dry run, refused or not: nothing written
    std::vector<OldTile> oldTiles;           // after a split (or a dry run) that got through
    std::vector<std::string> warnings;       // as standard error gives them, without the prefix
    std::optional<MeshIdentity> identity;    // of the mesh the split read, when it read it whole
    bool skipped = false;                    // --if-changed found the tiles current
};

// Tells a warning on standard error and keeps it for the manifest.
void warn(SplitRecord& record, const std::string& warning);

void writeManifest(std::ostream& out, const SplitRecord& record);

// The last JSON record of --progress-json: how the run ended, with its exit
// status and, for a failure, its kind.
void writeOutcome(std::ostream& out, const SplitRecord& record, int status);
void writeLines(std::ostream& out, const SplitRecord& record);

// The reason a tile failed, as the manifest and the error line give it.
std::string failureReason(tiles::TileOutcome::Failure failure);

extern const char kHelp[];

} // namespace quarnel::split
