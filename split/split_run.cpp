#include "split/split_run.h"

#include "split/split_output.h"
#include "split/terminal.h"
#include "split/tile_names.h"
#include "tiles/tile_files.h"
#include "tiles/tile_split.h"

#include <filesystem>
#include <iostream>
#include <system_error>

namespace quarnel::split {

namespace {

namespace fs = std::filesystem;
using tiles::SplitResult;
using tiles::TileIndex;
using tiles::TileOutcome;

// The folder as a prefix of the tile paths, as the writer takes it.
std::string folderPrefix(const SplitOptions& options)
{
    std::string folder =
        options.out.empty() ? fs::path(options.mesh).parent_path().string() : options.out;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

// The checks made once the tiles are known and before anything is written;
// the folder is made last, so a refused split leaves no trace.
class BeforeWriting {
  public:
    BeforeWriting(const SplitOptions& options, const TileNames& names, SplitRecord& record)
        : options_(options), names_(names), record_(record)
    {
    }

    bool operator()(std::span<const TileIndex> tiles)
    {
        for (const TileIndex& tile : tiles) {
            const std::string name = names_(tile.u, tile.v);
            record_.tiles.push_back({tile, name, record_.folder + name});
        }
        if (std::string conflict = names_.conflict(tiles); !conflict.empty())
            return refuse(kBadCommandLine, "cannot name the tiles so: " + conflict);
        for (const TileEntry& entry : record_.tiles)
            if (tiles::replacesMesh(entry.path, options_.mesh))
                return refuse(kBadCommandLine, "tile " + entry.name + " would replace the mesh");
        std::error_code error;
        if (!tiles.empty() && !record_.folder.empty() &&
            !fs::is_directory(record_.folder, error) &&
            (fs::create_directories(record_.folder, error), error))
            return refuse(kTileFailed,
                          "cannot make the folder " + record_.folder + ": " + error.message());
        return true;
    }

    Status refusal = kWritten;
    std::string message;

  private:
    bool refuse(Status status, std::string why)
    {
        refusal = status;
        message = std::move(why);
        return false;
    }

    const SplitOptions& options_;
    const TileNames& names_;
    SplitRecord& record_;
};

std::string meshFailure(const std::string& mesh)
{
    std::error_code error;
    const fs::file_status status = fs::status(mesh, error);
    if (!fs::exists(status))
        return "cannot read the mesh " + mesh + ": no such file";
    if (!fs::is_regular_file(status))
        return "cannot read the mesh " + mesh + ": not a regular file";
    return "cannot read the mesh " + mesh;
}

int runWith(const SplitOptions& options, const TileNames& names)
{
    SplitRecord record;
    record.mesh = options.mesh;
    record.folder = folderPrefix(options);
    record.names = options.names;
    BeforeWriting beforeWriting(options, names, record);
    ProgressLine progressLine(std::cerr);
    const bool showProgress = !options.quiet && standardErrorIsTerminal();

    quarnel::tiles::SplitRequest request;
    request.meshPath = options.mesh;
    request.folder = record.folder;
    request.tileName = [&names](int u, int v) { return names(u, v); };
    request.beforeWriting = std::ref(beforeWriting);
    if (showProgress)
        request.progress = [&](const quarnel::tiles::SplitProgress& p) { progressLine.show(p); };
    // Outcomes come in walk order, the order of record.tiles.
    std::size_t next = 0;
    request.tileDone = [&record, &next](const TileOutcome& outcome) {
        while (next < record.tiles.size() && (record.tiles[next].tile.u != outcome.tile.u ||
                                              record.tiles[next].tile.v != outcome.tile.v))
            ++next;
        if (next == record.tiles.size())
            return;
        TileEntry& entry = record.tiles[next];
        entry.bytes = outcome.bytes;
        entry.written = outcome.written();
        if (!entry.written) {
            record.failedTile = entry;
            record.failure = failureReason(outcome.failure);
        }
    };
    std::ostream nowhere(nullptr); // the module's console lines are not ours
    const SplitResult result = quarnel::tiles::splitMesh(request, nowhere);
    progressLine.finish();

    if (result == SplitResult::refused)
        return fail(beforeWriting.refusal, beforeWriting.message);
    if (result == SplitResult::meshUnreadable && record.failure.empty())
        record.failure = meshFailure(options.mesh);
    if (options.json)
        writeManifest(std::cout, record);
    else if (!options.quiet)
        writeLines(std::cout, record);
    std::cout.flush();

    switch (result) {
    case SplitResult::written: return std::cout ? kWritten : kTileFailed;
    case SplitResult::meshUnreadable:
        return fail(kMeshUnreadable, record.failedTile ? meshFailure(options.mesh) + " again"
                                                       : record.failure);
    default:
        return fail(kTileFailed, record.failure + " " +
                                     (record.failedTile ? record.failedTile->path : ""));
    }
}

} // namespace

int fail(int status, const std::string& message)
{
    std::cerr << "quarnel-split: " << message << "\n";
    return status;
}

int runSplit(const SplitOptions& options)
{
    std::string error;
    const std::optional<TileNames> names =
        TileNames::parse(options.names, fs::path(options.mesh).stem().string(), error);
    if (!names)
        return fail(kBadCommandLine, error);
    return runWith(options, *names);
}

} // namespace quarnel::split
