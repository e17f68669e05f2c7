#include "split/split_run.h"

#include "programs/file_system.h"
#include "programs/interruption.h"
#include "programs/messages.h"
#include "programs/progress_line.h"
#include "programs/terminal.h"
#include "programs/tile_names.h"
#include "split/if_changed.h"
#include "split/split_output.h"
#include "tiles/tile_files.h"
#include "tiles/tile_split.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>

namespace quarnel::split {

using namespace paths;
using namespace programs;

namespace {

using tiles::SplitResult;
using tiles::TileIndex;
using tiles::TileOutcome;

// The length of the folder part of `path`, its last separator included.
std::size_t folderLength(const std::string& path)
{
    const std::size_t separator = findCharacter(path, kSeparators, true);
    return separator == std::string::npos ? 0 : separator + 1;
}

// The folder as a prefix of the tile paths, as the writer takes it.
std::string tileFolder(const SplitOptions& options)
{
    return folderPrefix(options.out.empty() ? options.mesh.substr(0, folderLength(options.mesh))
                                            : options.out);
}

// What <NAME> stands for: the mesh's file name without its extension.
std::string meshName(const std::string& mesh)
{
    const std::string name = mesh.substr(folderLength(mesh));
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The split's progress as the progress line draws it.
PassProgress passProgress(const tiles::SplitProgress& p)
{
    return {p.pass, p.bytesRead, p.meshBytes, p.tilesDone, p.tileCount, p.passes};
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// "line N" of the line that starts at byte `at` of the open mesh, its line
// ends counted (read again only for a warning); "at byte N" where they
// cannot be.
std::string lineText(std::FILE* mesh, std::uint64_t at)
{
    std::uint64_t line = 1;
    std::vector<char> buffer(1 << 16);
    for (std::uint64_t from = 0; mesh && from < at;) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), at - from));
        if (!tiles::readFileAt(mesh, from, buffer.data(), size))
            return "at byte " + std::to_string(at);
        line += static_cast<std::uint64_t>(std::count(buffer.begin(), buffer.begin() + size, '\n'));
        from += size;
    }
    return mesh ? "line " + std::to_string(line) : "at byte " + std::to_string(at);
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
        stopIfInterrupted();
        for (const TileIndex& tile : tiles) {
            TileEntry entry{tile};
            entry.unnamed = names_.whyUnnamed(tile.u, tile.v);
            if (entry.unnamed.empty()) {
                entry.name = names_(tile.u, tile.v);
                entry.path = record_.folder + entry.name;
            }
            record_.tiles.push_back(entry);
        }
        constexpr FailureKind kRefused = FailureKind::namingRefused;
        if (std::string conflict = names_.conflict(tiles); !conflict.empty())
            return refuse(kBadCommandLine, "cannot name the tiles so: " + conflict, kRefused);
        if (std::string problem = names_.windowsProblem(tiles); !problem.empty()) {
            if (kWindowsNamesOnly)
                return refuse(kBadCommandLine, "cannot name the tiles so: " + problem, kRefused);
            warn(record_, problem);
        }
        for (const TileEntry& entry : record_.tiles)
            if (tiles::replacesMesh(entry.path, options_.mesh))
                return refuse(kBadCommandLine, "tile " + entry.name + " would replace the mesh",
                              kRefused);
        if (options_.dryRun) // every check made; nothing to write
            return refuse(kWritten, {}, kRefused);
        std::string why;
        FailureKind kind = FailureKind::outputFailed;
        if (!tiles.empty() && !record_.folder.empty() && !isFolder(record_.folder) &&
            !makeFolder(record_.folder, why, &kind))
            return refuse(kOutputFailed, "cannot make the folder " + record_.folder + ": " + why,
                          kind);
        return true;
    }

    ExitStatus refusal = kWritten;

  private:
    bool refuse(ExitStatus status, std::string why, FailureKind kind)
    {
        refusal = status;
        record_.failure = std::move(why);
        record_.failureKind = kind;
        return false;
    }

    const SplitOptions& options_;
    const TileNames& names_;
    SplitRecord& record_;
};

// Finds the files of the tiles' folder that the same names give to tiles
// the mesh does not occupy, removes them when asked (never a read-only one,
// never the mesh) and warns of those that stay.
void findOldTiles(const SplitOptions& options, const TileNames& names, SplitRecord& record)
{
    std::set<std::pair<int, int>> occupied;
    for (const TileEntry& entry : record.tiles)
        occupied.insert({entry.tile.u, entry.tile.v});
    for (const std::string& name : filesIn(record.folder)) {
        const std::optional<TileIndex> tile = names.tileOf(name);
        if (!tile || occupied.count({tile->u, tile->v}) ||
            sameFile(record.folder + name, options.mesh))
            continue;
        OldTile old{*tile, name, record.folder + name};
        if (options.clean && !options.dryRun)
            old.removed = tiles::mayReplace(old.path) && removeFile(old.path);
        record.oldTiles.push_back(old);
    }
    std::sort(record.oldTiles.begin(), record.oldTiles.end(),
              [](const OldTile& a, const OldTile& b) {
                  return std::pair(a.tile.u, a.tile.v) < std::pair(b.tile.u, b.tile.v);
              });
    for (const OldTile& old : record.oldTiles)
        if (!old.removed && !options.dryRun)
            warn(record, old.path + " is named for tile u" + std::to_string(old.tile.u) + " v" +
                             std::to_string(old.tile.v) + ", which this mesh does not occupy" +
                             (options.clean ? ", and cannot be removed" : " (--clean removes it)"));
}

// Tells what the split did and answers its status: the manifest when asked
// for, else the lines (none for a refusal), then the error on standard
// error. Standard output that cannot be written is said as such.
int report(const SplitOptions& options, SplitRecord& record, int status, const std::string& error)
{
    errno = 0;
    // A run that failed before writing any tile tells no summary, which
    // would read like a split of a mesh without tiles.
    const bool wroteAny = std::any_of(record.tiles.begin(), record.tiles.end(),
                                      [](const TileEntry& entry) { return entry.written; });
    if (options.json)
        writeManifest(std::cout, record);
    else if (!options.quiet && (status == kWritten || wroteAny))
        writeLines(std::cout, record);
    std::cout.flush();
    const int outputError = errno;
    if (!error.empty())
        std::cerr << "quarnel-split: " << error << "\n";
    if (!std::cout) {
        std::cerr << "quarnel-split: cannot write to standard output"
                  << (outputError ? std::string(": ") + std::strerror(outputError) : "")
                  << (status == kWritten ? " (every tile file was written)" : "") << "\n";
        if (status == kWritten) {
            status = kStandardOutputFailed;
            record.failureKind = FailureKind::outputLost;
        }
    }
    if (options.progressJson)
        writeOutcome(std::cerr, record, status);
    return status;
}

// Why a tile failed, as far as can be told once it has: what stands at its
// name (the writer's own rule for what it never replaces), or the folder.
std::string causeOf(const TileOutcome& outcome, const std::string& folder, FailureKind& kind)
{
    using Failure = TileOutcome::Failure;
    kind = FailureKind::outputFailed;
    // Its folder lets no new file take its place, and what is at its name
    // may not be written in place either.
    if (outcome.refusal == tiles::InPlaceRefusal::link)
        return "it is a link, which is never written through, and no new file may take its place "
               "in this folder";
    if (outcome.refusal == tiles::InPlaceRefusal::severalNames)
        return "it is one of several names of a file, which is never written in place, and no new "
               "file may take its place in this folder";
    if (outcome.failure == Failure::cannotCreate && !tiles::mayReplace(outcome.path)) {
        if (isFolder(outcome.path))
            return "a folder is in its place";
        if (!whyUnreadable(outcome.path).empty())
            return "it is no regular file and is never replaced";
        kind = FailureKind::readOnly;
        return "it is read-only and is never replaced";
    }
    return whyNoRoom(folder, outcome.failure == Failure::cannotCreate, &kind);
}

// Keeps each tile's outcome in the record; outcomes come in walk order, the
// order of record.tiles.
class TileOutcomes {
  public:
    explicit TileOutcomes(SplitRecord& record) : record_(record) {}

    void operator()(const TileOutcome& outcome)
    {
        std::vector<TileEntry>& tiles = record_.tiles;
        while (next_ < tiles.size() &&
               (tiles[next_].tile.u != outcome.tile.u || tiles[next_].tile.v != outcome.tile.v))
            ++next_;
        if (next_ == tiles.size())
            return;
        TileEntry& entry = tiles[next_];
        entry.bytes = outcome.bytes;
        entry.written = outcome.written();
        if (!entry.written) {
            record_.failedTile = entry;
            record_.failure = failureReason(outcome.failure);
            // A later pass that cannot read the mesh the first pass read
            // finds it changed (or gone, which changes it too).
            record_.failureKind = FailureKind::meshChanged;
            if (outcome.failure != TileOutcome::Failure::meshUnreadable)
                record_.cause = causeOf(outcome, record_.folder, record_.failureKind);
        }
    }

  private:
    SplitRecord& record_;
    std::size_t next_ = 0;
};

int runWith(const SplitOptions& options, const TileNames& names, SplitRecord& record)
{
    BeforeWriting beforeWriting(options, names, record);
    const bool showProgress = options.progressJson || (!options.quiet && standardErrorIsTerminal());
    using Form = ProgressLine::Form;
    ProgressLine progressLine(std::cerr, options.progressJson ? Form::jsonLines : Form::terminal, 0,
                              tiles::SplitSettings{}.batchSize);
    progressLine.nameMesh(options.mesh);

    // The mesh's stamp before the split and its fingerprint as the first
    // pass read it make its identity, if the stamp still holds after.
    const std::unique_ptr<std::FILE, CloseFile> mesh(tiles::openRegularFile(options.mesh));
    const tiles::FileStamp stamp = mesh ? tiles::openFileStamp(mesh.get()) : tiles::FileStamp{};
    std::optional<tiles::MeshFingerprint> fingerprint;

    quarnel::tiles::SplitRequest request;
    request.meshPath = options.mesh;
    request.meshRead = [&fingerprint](const tiles::MeshFingerprint& read) { fingerprint = read; };
    request.linesWithoutNumber = [&](std::uint64_t count, std::uint64_t firstAt) {
        const std::string where = lineText(mesh.get(), firstAt);
        warn(record, count == 1
                         ? "a texture-coordinate line holds no number (" + where +
                               "): it takes the coordinates of the line before it"
                         : std::to_string(count) +
                               " texture-coordinate lines hold no number (the first on " + where +
                               "): each takes the coordinates of the line before it");
    };
    request.folder = record.folder;
    request.tileName = [&names](int u, int v) { return names(u, v); };
    request.beforeWriting = std::ref(beforeWriting);
    request.firstPassWrites = !options.dryRun; // a dry run writes nothing, not even a temporary
    // Asked for only when someone watches or may interrupt: otherwise the
    // split counts nothing.
    if (showProgress || catchingInterruptions())
        request.progress = [&](const quarnel::tiles::SplitProgress& p) {
            stopIfInterrupted();
            if (showProgress)
                progressLine.show(passProgress(p));
        };
    request.tileDone = TileOutcomes(record);
    std::ostream nowhere(nullptr); // the module's console lines are not ours
    const SplitResult result = quarnel::tiles::splitMesh(request, nowhere);
    progressLine.finish();
    if (mesh && fingerprint && static_cast<std::int64_t>(fingerprint->size) == stamp.size &&
        tiles::openFileStamp(mesh.get()).sameContentAs(stamp))
        record.identity = identityOf(stamp, *fingerprint);

    if (result == SplitResult::refused && beforeWriting.refusal == kWritten) {
        // The dry run got through every check.
        findOldTiles(options, names, record);
        return report(options, record, kWritten, {});
    }
    if (interrupted() && result != SplitResult::written) {
        record.failedTile.reset();
        record.cause.clear();
        record.failure = interruptionReason();
        record.failureKind = FailureKind::interrupted;
        const int status = report(options, record, interruptedStatus(), record.failure);
        interruptionHandled();
        return status;
    }
    switch (result) {
    case SplitResult::written:
        if (record.tiles.empty() && options.strict) {
            record.failure = "no texture coordinates in any tile in " + options.mesh +
                             ": no tile files (--strict)";
            record.failureKind = FailureKind::noTiles;
            return report(options, record, kNoTiles, record.failure);
        }
        if (record.tiles.empty())
            warn(record,
                 "no texture coordinates in any tile in " + options.mesh + ": no tile files");
        findOldTiles(options, names, record);
        return report(options, record, kWritten, {});
    case SplitResult::refused:
        return report(options, record, beforeWriting.refusal, record.failure);
    case SplitResult::meshUnreadable:
        if (record.failedTile)
            return report(options, record, kMeshUnreadable, meshFailure(options.mesh) + " again");
        record.failure = meshFailure(options.mesh);
        // A mesh that can be read now changed under the split.
        record.failureKind = meshFailureKind(options.mesh).value_or(FailureKind::meshChanged);
        return report(options, record, kMeshUnreadable, record.failure);
    default:
        break;
    }
    return report(options, record, kOutputFailed,
                  record.failure + " " + (record.failedTile ? record.failedTile->path : "") +
                      (record.cause.empty() ? "" : ": " + record.cause));
}

// With --if-changed: the run told as skipped, when the previous manifest's
// tiles are current; none when the mesh is to be split.
std::optional<int> skipIfCurrent(const SplitOptions& options, const TileNames& names,
                                 SplitRecord& record)
{
    const std::unique_ptr<std::FILE, CloseFile> mesh(tiles::openRegularFile(options.mesh));
    const std::optional<MeshIdentity> identity =
        mesh ? readIdentity(mesh.get()) : std::optional<MeshIdentity>();
    if (!identity) // the split tells why it cannot read the mesh
        return std::nullopt;
    std::string why;
    std::optional<std::vector<TileEntry>> current =
        currentTiles(options.ifChanged, record, names, *identity, why);
    if (!why.empty())
        warn(record, why + ": the mesh is split");
    if (!current)
        return std::nullopt;
    record.tiles = std::move(*current);
    record.identity = identity;
    record.skipped = true;
    return report(options, record, kWritten, {});
}

SplitRecord recordOf(const SplitOptions& options)
{
    SplitRecord record;
    record.mesh = options.mesh;
    record.folder = tileFolder(options);
    record.names = options.names;
    record.dryRun = options.dryRun; // also when it is refused
    return record;
}

} // namespace

int runSplit(const SplitOptions& given)
{
    SplitOptions options = given;
    options.mesh = paths::meshAt(options.mesh, tiles::kMeshName);
    SplitRecord record = recordOf(options);
    const std::optional<TileNames> names =
        TileNames::parse(options.names, meshName(options.mesh), record.failure);
    record.failureKind = FailureKind::namingRefused;
    if (!names)
        return report(options, record, kBadCommandLine, record.failure);
    if (!options.ifChanged.empty() && !options.dryRun)
        if (const std::optional<int> skipped = skipIfCurrent(options, *names, record))
            return *skipped;
    return runWith(options, *names, record);
}

int refuseCommandLine(const SplitOptions& options, const std::string& message)
{
    SplitRecord record = recordOf(options);
    record.failure = message;
    record.failureKind = FailureKind::badCommandLine;
    return report(options, record, kBadCommandLine, message + " (see --help)");
}

} // namespace quarnel::split
