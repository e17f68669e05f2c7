// What quarnel-split tells: the manifest for pipelines, the lines for a
// person, the progress line on a terminal, and --help.
#pragma once

#include "split/failure_kind.h"
#include "tiles/tile_split.h"

#include <chrono>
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
    FailureKind failureKind = FailureKind::outputFailed; // of the failure, when there is one
    bool dryRun = false;               // a dry run, refused or not: nothing written
    std::vector<OldTile> oldTiles;     // after a split (or a dry run) that got through
    std::vector<std::string> warnings; // as standard error gives them, without the prefix
};

// Tells a warning on standard error and keeps it for the manifest.
void warn(SplitRecord& record, const std::string& warning);

void writeManifest(std::ostream& out, const SplitRecord& record);

// The last JSON record of --progress-json: how the run ended, with its exit
// status and, for a failure, its kind.
void writeOutcome(std::ostream& out, const SplitRecord& record, int status);

// A text of the program (a path, a name, a reason) as a JSON string: UTF-8,
// where bytes that are not are written so that a reader gets them back.
std::string manifestString(const std::string& text);
void writeLines(std::ostream& out, const SplitRecord& record);

// The reason a tile failed, as the manifest and the error line give it.
std::string failureReason(tiles::TileOutcome::Failure failure);

// How far a split is: the pass (k of n, counted from 1), the speed and the
// time left, from the split's progress and when its pass began.
struct ProgressFigures {
    int pass = 1;
    int passes = 0; // 0 until the first pass has found the tiles
    double megabytesRead = 0;
    double meshMegabytes = 0;
    double megabytesPerSecond = 0;
    double secondsLeft = -1; // -1 while unknown
    std::size_t tilesDone = 0;
    std::size_t tiles = 0;
};

// The progress, redrawn in place on a terminal (never wider than `columns`)
// or written as one JSON object a line for a program that reads it; at most
// a few times a second either way.
class ProgressLine {
  public:
    enum class Form { terminal, jsonLines };
    // `columns` of 0: the terminal's on standard error. `batchSize`: the
    // tiles a pass writes after the first, which finds them.
    explicit ProgressLine(std::ostream& out, Form form = Form::terminal, int columns = 0,
                          std::size_t batchSize = SIZE_MAX);
    void show(const tiles::SplitProgress& progress);
    // Names the mesh in every JSON record, for a reader of many runs' records.
    void nameMesh(const std::string& mesh);
    void finish(); // the last state, and the end of the line, if one was drawn

  private:
    void draw(std::chrono::steady_clock::time_point now);
    ProgressFigures figures(std::chrono::steady_clock::time_point now) const;

    std::ostream& out_;
    Form form_;
    std::size_t columns_;
    std::size_t batchSize_;
    std::chrono::steady_clock::time_point last_{};
    std::chrono::steady_clock::time_point passStart_{};
    tiles::SplitProgress latest_;
    std::string mesh_; // as JSON, or empty
    int startedPass_ = -1;
    int drawnPass_ = -1;
    bool drawn_ = false;
    bool pending_ = false; // latest_ is not drawn yet
};

// The figures as the terminal shows them, cut to `columns` - 1 characters.
std::string progressText(const ProgressFigures& figures, std::size_t columns);

extern const char kHelp[];

} // namespace quarnel::split
