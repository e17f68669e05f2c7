#include "tiles/tile_split.h"

#include "tiles/batch_writer.h"
#include "tiles/block_writer.h"
#include "tiles/coordinate_spans.h"
#include "tiles/layout_copy.h"
#include "tiles/mesh_fingerprint.h"
#include "tiles/mesh_reader.h"
#include "tiles/scanf_float.h"
#include "tiles/temporary_names.h"
#include "tiles/text_mode.h"
#include "tiles/tile_files.h"
#include "tiles/tile_output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarnel::tiles {

std::optional<int> tileNumber(int u, int v)
{
    if (u < 0 || u > 9)
        return std::nullopt;
    return 1001 + u + 10 * v;
}

std::string tileFileName(int u, int v, bool numbered)
{
    if (const std::optional<int> number = tileNumber(u, v); numbered && number)
        return "tile_" + std::to_string(*number) + ".obj";
    return "tile_u" + std::to_string(u) + "_v" + std::to_string(v) + ".obj";
}

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Starts the console's line for `failure`; the path that failed ends it.
std::ostream& failureLine(std::ostream& console, TileOutcome::Failure failure)
{
    return console << (failure == TileOutcome::Failure::cannotWrite ? "\nCannot write the file: "
                                                                    : "\nCannot open the file: ");
}

// The first pass: which tiles the texture coordinates occupy, and whether
// every coordinate line is in the written form; if so, where the lines are,
// so that the passes that write tiles need not parse the mesh again. Where
// asked (`followLayout`), once the tiles' lines no longer stand where the
// mesh's do (a line not in the written form, or with a CR that text mode
// keeps), whether the tiles still share one layout among themselves, and
// where their lines are in it.
struct TileMarks {
    explicit TileMarks(bool crLf) : crLf(crLf) {}

    std::vector<bool> occupied = std::vector<bool>(kTileCount); // 32 KiB, not 256
    bool crLf;
    bool everyLineWritten = true;
    bool meshLayout = true; // every tile's lines stand where the mesh's do
    CoordinateSpans spans;
    bool followLayout = false;
    std::optional<TileLayout> layout;
    // Lines from which no number could be read (`vt banana 0.5`), and where
    // the first starts: each takes the last line's coordinates.
    std::uint64_t linesWithoutNumber = 0;
    std::uint64_t firstWithoutNumberAt = 0;
    bool nextWithoutNumber = false;

    // The line handed on next has no number; such a line is never in the
    // written form, so otherLine() takes it (and counts it).
    void noNumber() { nextWithoutNumber = true; }

    [[gnu::always_inline]] void coordinate(const Pair& pair, std::string_view written,
                                           LinePlace place)
    {
        const int tile = tileOf(pair);
        const bool inWrittenForm = written.size() == kWrittenLineSize;
        // As it stands, the line is what every tile writes for it but for
        // its numbers; else it is rewritten for each (its CR dropped).
        const bool asTilesWrite = crLf || place.size == kZeroLine.size();
        // Nearly every line of most meshes: kept short, and inlined into the
        // pass (a call a line costs more than the line).
        if (meshLayout && inWrittenForm && asTilesWrite)
            spans.add(place, tile, written);
        else if (meshLayout || everyLineWritten || layout || nextWithoutNumber)
            otherLine(pair, tile, written, place); // else only the tile is wanted
        if (tile >= 0)
            occupied[static_cast<std::size_t>(tile)] = true;
    }

    void otherLine(const Pair& pair, int tile, std::string_view written, LinePlace place)
    {
        if (nextWithoutNumber) {
            if (linesWithoutNumber++ == 0)
                firstWithoutNumberAt = place.at;
            nextWithoutNumber = false;
        }
        const bool inWrittenForm = written.size() == kWrittenLineSize;
        const bool asTilesWrite = crLf || place.size == kZeroLine.size();
        if (meshLayout) {
            meshLayout = false;
            // Up to here the tiles' lines stand where the mesh's do.
            if (followLayout)
                layout.emplace(inWrittenForm ? spans : std::move(spans));
        }
        if (everyLineWritten && !inWrittenForm) {
            everyLineWritten = false;
            spans = {}; // of no use now
        }
        if (everyLineWritten && asTilesWrite)
            spans.add(place, tile, written);
        else if (everyLineWritten)
            spans.addLine(place, tile); // even zeros: a tile's differ from the mesh's
        if (layout)
            layout->add(pair, tile, place);
    }
};
static_assert(TakesPlacedCoordinates<TileMarks> && TakesLinesWithoutNumbers<TileMarks> &&
                  !TakesRuns<TileMarks> && !TakesFileText<TileMarks>,
              "the first pass reads coordinates only");

// Whether tile files share the mesh's blocks, decided before the first pass
// (which shares them with its temporary) or at the first batch that tries:
// the first refusal holds for the whole split.
enum class Sharing { untried, sharing, refused };

// The ways to write a batch of tiles, chosen by wayOfWriting from what the
// first pass found and what the folder's file system takes. Way: when; what
// its pass does.
//
//   parsedAgain: a `vt` line is not in the written form (and there is no
//     layout copy to share), or there were too many spans to keep;
//     BatchWriter, the mesh read and its `vt` lines parsed again.
//   fromSpans: every `vt` line is in the written form and the spans were
//     kept; BatchWriter, the mesh read in pieces and not parsed.
//   sharedMeshBlocks: every tile has the mesh's layout (every `vt` line in
//     the written form, no line end translated) and the file system shares
//     blocks; BlockWriter, each temporary a copy sharing the mesh's blocks,
//     only the blocks that differ written (from the spans, or from the mesh
//     parsed again where they were not kept).
//   sharedLayoutBlocks: the tiles share a layout of their own (TileLayout)
//     and the file system shares blocks; BlockWriter, the same with the
//     mesh's layout copy (written by the first pass) and its spans.
//
// The first refusal to share blocks holds for the whole split, whose
// batches then write every byte.
enum class BatchWay { parsedAgain, fromSpans, sharedMeshBlocks, sharedLayoutBlocks };

bool sharesBlocks(BatchWay way)
{
    return way == BatchWay::sharedMeshBlocks || way == BatchWay::sharedLayoutBlocks;
}

} // namespace

// Temporaries are named ".~tile." and six letters or digits drawn at random:
// never longer than a tile file's name (so every folder where the tiles fit
// takes them), not ending in ".obj" (nobody takes one for a tile) and hidden
// on POSIX. Earlier versions named them ".~tile_<tile name>[.N].partial".
constexpr std::string_view kTemporaryPrefix = ".~tile.";

bool isTemporaryName(std::string_view name)
{
    if (name.size() == kTemporaryPrefix.size() + kTemporaryDraws &&
        name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix)
        return name.find_first_not_of(kTemporaryLetters, kTemporaryPrefix.size()) ==
               std::string_view::npos;
    constexpr std::string_view oldPrefix = ".~tile_", oldSuffix = ".partial";
    return name.size() > oldPrefix.size() + oldSuffix.size() &&
           name.substr(0, oldPrefix.size()) == oldPrefix &&
           name.substr(name.size() - oldSuffix.size()) == oldSuffix;
}

namespace {

// Creates the temporary of `output` beside its tile file under a fresh name;
// a name that is taken (another split's, or a leftover) is drawn again. Its
// stream is unbuffered: the writers stage small pieces themselves, and the
// runtime's buffer would only cut each large one into two writes.
bool createTemporary(const std::string& folder, TemporaryNames& names, TileOutput& output)
{
    for (int draw = 0; draw < 100; ++draw)
        if (output.file.create(folder + names.next()) ||
            output.file.failure() != CreateFailure::nameTaken)
            break;
    if (output.file.failure() != CreateFailure::none)
        return false;
    std::setvbuf(output.file.stream(), nullptr, _IONBF, 0);
    return true;
}

// What the passes of one split share.
struct Split {
    Split(const SplitRequest& request, const SplitSettings& settings, std::ostream& console)
        : request(request), settings(settings), console(console)
    {
    }

    const SplitRequest& request;
    const SplitSettings& settings;
    std::ostream& console;
    File mesh;
    std::int64_t meshSize = -1; // as the first pass found it
    FileStamp meshStamp;        // as the mesh was opened
    // What the first pass read; its fingerprint only where it is asked for.
    MeshContent meshContent{request.meshRead ? MeshContent::Purpose::fingerprint
                                             : MeshContent::Purpose::checksOnly};
    MeshContent* reading = nullptr; // what the pass under way reads, when it reads the mesh
    std::vector<char> buffer;
    TemporaryNames names{kTemporaryPrefix};
    HeldWait heldWait;      // for old tiles that others hold, over the whole split
    std::vector<int> tiles; // the occupied tiles, in walk order
    Sharing sharing = Sharing::refused;
    // The first pass's places of every coordinate line not of zeros, where
    // all were written and it could keep them.
    std::optional<CoordinateSpans> spans;
    // Where the tiles share one layout that is not the mesh's: their lines'
    // places, and the layout copy every tile is made from, which the first
    // pass wrote (tiles/layout_copy.h); removed with the split.
    std::optional<TileLayout> layout;
    std::unique_ptr<TileOutput> layoutCopy;
    // The tile the first pass wrote as it read (the first it met), complete
    // in its temporary until its batch puts it in place; null when none.
    std::unique_ptr<TileOutput> early;
    bool writing = false;      // past the first pass
    bool inPlace = false;      // the folder's names cannot change: every tile is written in place
    bool inPlaceKnown = false; // whether inPlace was found yet
    std::size_t done = 0;      // tiles put in place
    bool announced = false;    // the "writing: " line of tiles[done] is out
    int pass = -1;             // the pass reading the mesh, from 0
    SplitResult result = SplitResult::written;

    static TileIndex indexOf(int tile) { return {tile / kTilesPerAxis, tile % kTilesPerAxis}; }

    std::string tilePath(int tile) const
    {
        const TileIndex index = indexOf(tile);
        return request.folder + request.tileName(index.u, index.v);
    }

    void reportProgress(std::int64_t bytesRead) const
    {
        if (request.progress)
            request.progress({pass,
                              static_cast<std::uint64_t>(std::max<std::int64_t>(bytesRead, 0)),
                              static_cast<std::uint64_t>(std::max<std::int64_t>(meshSize, 0)), done,
                              writing ? tiles.size() : 0, writing ? expectedPasses() : 0});
    }

    // The first pass and one for each batch; more where a batch is redone a
    // tile at a time.
    int expectedPasses() const
    {
        if (early && tiles.size() == 1)
            return 1; // the first pass wrote it
        const std::size_t batch = std::max<std::size_t>(settings.batchSize, 1);
        return static_cast<int>(1 + (tiles.size() + batch - 1) / batch);
    }

    // The tile at hand is done: put in place, or failed and so the last.
    void tileDone(const TileOutput& output, TileOutcome::Failure failure)
    {
        if (failure != TileOutcome::Failure::none)
            result = failure == TileOutcome::Failure::meshUnreadable ? SplitResult::meshUnreadable
                                                                     : SplitResult::tileFailed;
        if (request.tileDone)
            request.tileDone({indexOf(output.tile), output.path,
                              failure == TileOutcome::Failure::none ? output.bytes : 0, failure,
                              failure == TileOutcome::Failure::cannotCreate
                                  ? output.file.inPlaceRefusal()
                                  : InPlaceRefusal::none});
        if (failure == TileOutcome::Failure::none)
            reportProgress(meshSize);
    }
};

// The way the next batch is written; see BatchWay.
BatchWay wayOfWriting(const Split& split)
{
    if (split.sharing != Sharing::refused)
        return split.layout ? BatchWay::sharedLayoutBlocks : BatchWay::sharedMeshBlocks;
    return split.spans && BatchWriter::takesSpans(split.buffer.size()) ? BatchWay::fromSpans
                                                                       : BatchWay::parsedAgain;
}

// A sink handing on what the reader hands it, telling every few thousand
// calls how far the pass has read when `kTells`. It takes just what its sink
// takes, so the reader hands it the same calls.
template <typename Sink, bool kTells> class Relay {
  public:
    Relay(Sink& sink, const Split& split) : sink_(sink), split_(split) {}

    void copyFileText(const char* bytes, std::size_t size, bool unchanged) requires
        requires(Sink& s)
    {
        s.copyFileText(bytes, size, unchanged);
    }
    {
        tick();
        sink_.copyFileText(bytes, size, unchanged);
    }
    void noNumber() requires requires(Sink& s) { s.noNumber(); }
    {
        sink_.noNumber();
    }
    void coordinate(const Pair& pair) requires requires(Sink& s) { s.coordinate(pair); }
    {
        tick();
        sink_.coordinate(pair);
    }
    void coordinate(const Pair& pair, std::string_view written) requires requires(Sink& s)
    {
        s.coordinate(pair, written);
    }
    {
        tick();
        sink_.coordinate(pair, written);
    }
    void coordinate(const Pair& pair, std::string_view written, LinePlace place) requires
        requires(Sink& s)
    {
        s.coordinate(pair, written, place);
    }
    {
        tick();
        sink_.coordinate(pair, written, place);
    }

    // Every byte the pass reads, for its check (see checkedPass).
    void fileBytes(const char* bytes, std::size_t size)
    {
        if (!split_.reading)
            return;
        if (size > 0)
            split_.reading->follow(bytes, size);
        else
            split_.reading->end();
    }

    void releaseHandedBytes() requires HoldsHandedBytes<Sink> { sink_.releaseHandedBytes(); }

  private:
    static constexpr unsigned kCallsPerReport = 4096;

    void tick()
    {
        if constexpr (kTells)
            if (++calls_ % kCallsPerReport == 0)
                split_.reportProgress(openFilePosition(split_.mesh.get()));
    }

    Sink& sink_;
    const Split& split_;
    unsigned calls_ = 0;
};

// One pass over the mesh from where it stands into `sink`; watched only
// when someone asks how far it is, so that nobody else pays for it.
template <typename Sink> bool readPass(Split& split, Sink& sink)
{
    ++split.pass;
    if (!split.request.progress)
        return readRunsAndCoordinates(split.mesh.get(), std::span(split.buffer), sink);
    split.reportProgress(0);
    Relay<Sink, true> watched(sink, split);
    const bool read = readRunsAndCoordinates(split.mesh.get(), std::span(split.buffer), watched);
    split.reportProgress(openFilePosition(split.mesh.get()));
    return read;
}

// The temporaries of a batch, created in walk order, so that a tile file
// that cannot be replaced ends the batch where it would end the walk.
struct Prepared {
    std::size_t count = 0;     // tiles the batch takes
    std::size_t opened = 0;    // temporaries created, from the first
    bool createFailed = false; // tile `opened` cannot be created
};

// Whether the folder's file system has room for a tile written in place
// beside the old one, with a wide margin: twice the mesh and a mebibyte (a
// tile grows beyond the mesh only where its lines are rewritten longer, or
// text mode adds a CR to each line end). A disk with less is full.
bool roomForATile(const Split& split)
{
    const auto meshSize = static_cast<std::uint64_t>(std::max<std::int64_t>(split.meshSize, 0));
    return roomIn(split.request.folder) >= 2 * meshSize + (1 << 20);
}

Prepared createTemporaries(Split& split, std::span<TileOutput> outputs)
{
    Prepared prepared{outputs.size()};
    for (TileOutput& output : outputs) {
        if (!mayReplace(output.path) || replacesMesh(output.path, split.request.meshPath)) {
            prepared.createFailed = true;
            break;
        }
        if (!split.inPlace && createTemporary(split.request.folder, split.names, output)) {
            ++prepared.opened;
            continue;
        }
        // Out of file handles, files or room: the batch ends here and the
        // next one takes up this tile, after this one has put its files in
        // place (each freeing the old tile's). Where the first tile of a
        // batch can have no temporary because the folder takes no new file
        // (its permissions, or no file left to make while there is room), it
        // is written in place, alone in its batch, so a failure ends the
        // split there as it would end the walk. Never on a full disk: the
        // write would run out of room midway and leave part of the new tile
        // over the old one, where failing keeps the old one whole.
        const CreateFailure failure = output.file.failure();
        const bool endsBatch = failure == CreateFailure::outOfHandles ||
                               failure == CreateFailure::noInodes ||
                               failure == CreateFailure::full || failure == CreateFailure::refused;
        const bool inPlace = split.inPlace || failure == CreateFailure::refused ||
                             (failure == CreateFailure::noInodes && roomForATile(split));
        if (prepared.opened > 0 && endsBatch) {
            prepared.count = prepared.opened;
        } else if (inPlace && output.file.openInPlace(output.path)) {
            std::setvbuf(output.file.stream(), nullptr, _IONBF, 0);
            prepared.opened = prepared.count = 1;
        } else {
            prepared.createFailed = true;
        }
        break;
    }
    return prepared;
}

// A batch's pass, `pass()`. False when it fails, or when the mesh it read
// is not the one the first pass read: the tiles would mix two meshes. The
// bytes decide, not the times: a rewrite in place at the same size within one
// tick of the file system's clock keeps the times, and the split changes
// them itself when it replaces a tile name that is another name of the mesh.
// So every piece the pass reads is compared with the first pass's, and the
// size with the first pass's. Where the batch's files share the mesh's
// blocks (`sharesMesh`), those it does not read came from the mesh as it was
// when they were shared; a write since the mesh was opened would have moved
// its time of last modification.
template <typename Pass> bool checkedPass(Split& split, Pass pass, bool sharesMesh = false)
{
    if (split.settings.beforeEachPass)
        split.settings.beforeEachPass();
    MeshContent read(&split.meshContent);
    split.reading = &read;
    const bool passed = pass();
    split.reading = nullptr;
    const FileStamp now = openFileStamp(split.mesh.get());
    return passed && read.same() && now.size == split.meshSize &&
           (!sharesMesh || now.modified == split.meshStamp.modified);
}

// The batch's pass: the mesh read and parsed once more, from its start, into
// the writer.
template <typename Writer> bool readMeshInto(Split& split, Writer& writer, bool sharesMesh = false)
{
    return checkedPass(
        split,
        [&] {
            std::rewind(split.mesh.get());
            // Through a type of this file alone, which makes the reader's pass
            // over it this file's alone too: the compiler then inlines the pass
            // whole here. Over the writer's own type it would keep the pass a
            // function shared between files, with a call more for each line.
            Relay<Writer, false> relay(writer, split);
            return readPass(split, relay);
        },
        sharesMesh);
}

// The batch's pass from the first pass's places of the coordinate lines,
// `write()`, which does not parse the mesh.
template <typename Write> bool spanPass(Split& split, Write write, bool sharesMesh = false)
{
    return checkedPass(
        split,
        [&] {
            ++split.pass;
            split.reportProgress(0);
            const bool written = write();
            split.reportProgress(split.meshSize);
            return written;
        },
        sharesMesh);
}

// The batch's pass into `writer`, the way chosen for it.
template <typename Writer> bool writePass(Split& split, BatchWay way, Writer& writer)
{
    // The mesh as a pass from the spans reads it, each read seen by the
    // pass's check.
    auto fromMesh = [&split] { return MeshReads{split.mesh.get(), split.reading}; };
    switch (way) {
    case BatchWay::parsedAgain:
        return readMeshInto(split, writer);
    case BatchWay::fromSpans:
        return spanPass(split, [&] { return writer.writeSpans(fromMesh(), split.spans->spans()); });
    case BatchWay::sharedMeshBlocks:
        // Without spans the writer takes the mesh's text, parsed again.
        if (!split.spans)
            return readMeshInto(split, writer, true);
        return spanPass(
            split, [&] { return writer.writeSpans(fromMesh(), split.spans->spans()); }, true);
    case BatchWay::sharedLayoutBlocks:
        // Tiles made copies of the mesh's layout copy differ from it, not from
        // the mesh: their blocks are written from the copy and its spans.
        return spanPass(split, [&] {
            return writer.writeSpans({split.layoutCopy->file.stream()},
                                     split.layout->spans().spans());
        });
    }
    return false;
}

// Reports the batch's tiles as the walk would, putting each complete file in
// place: "writing: " for each tile up to the first failure, and that
// failure's line. The temporaries not put in place go with their outputs.
// False at the first failure.
bool commitBatch(Split& split, std::span<TileOutput* const> outputs, const Prepared& prepared,
                 bool readAll, std::size_t firstUnwritten)
{
    using Failure = TileOutcome::Failure;
    for (std::size_t i = 0; i < prepared.count; ++i) {
        TileOutput& output = *outputs[i];
        const std::string& path = output.path;
        split.console << "writing: " << path << "\n";
        split.announced = true;
        Failure failure = Failure::none;
        if (!readAll && i == 0) {
            failure = Failure::meshUnreadable;
            failureLine(split.console, failure) << split.request.meshPath;
        } else if (i == firstUnwritten && i < prepared.opened) {
            failure = Failure::cannotWrite;
            failureLine(split.console, failure) << path;
        } else if (i == prepared.opened ||
                   !output.file.replace(path, split.request.folder + split.names.next(),
                                        output.bytes, split.heldWait)) {
            failure = Failure::cannotCreate;
            failureLine(split.console, failure) << path;
        } else {
            ++split.done;
            split.announced = false;
        }
        split.tileDone(output, failure);
        if (failure != Failure::none)
            return false;
    }
    return true;
}

// What the batch's temporaries are made copies of, by its way: the mesh
// itself, or its layout copy, which the first pass wrote.
std::FILE* sharedSource(const Split& split, BatchWay way)
{
    return way == BatchWay::sharedLayoutBlocks ? split.layoutCopy->file.stream() : split.mesh.get();
}

// Makes each temporary a copy of `source` that shares its blocks. Answers
// false, with the split's sharing refused from then on, when the file system
// refuses the first; a later failure is that file's, as a failed write would be.
bool shareMeshBlocks(Split& split, std::FILE* source, std::span<TileOutput> outputs,
                     BlockWriter& writer)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const ShareResult result = i == 0 && !writer.useBlockSize(outputs[0].file.blockSize())
                                       ? ShareResult::refused
                                       : outputs[i].file.shareBlocksOf(source);
        if (result == ShareResult::shared) {
            split.sharing = Sharing::sharing;
            continue;
        }
        if (split.sharing == Sharing::untried) {
            split.sharing = Sharing::refused;
            return false;
        }
        writer.failAt(i);
        break;
    }
    return true;
}

// What a batch's pass wrote: whether it read the whole mesh, and the first
// output it could not fully write (or the number it wrote).
struct PassWritten {
    bool readAll = true;
    std::size_t firstUnwritten = 0;
};

// The batch's pass into `writer`.
template <typename Writer>
PassWritten writeWith(Split& split, BatchWay way, const Prepared& prepared, Writer& writer)
{
    writer.keepFirst(prepared.opened);
    PassWritten written;
    written.readAll = prepared.opened == 0 || writePass(split, way, writer);
    written.firstUnwritten = writer.finish();
    if constexpr (std::is_same_v<Writer, BlockWriter>)
        written.readAll = written.readAll && writer.keptLayout(); // else the mesh changed
    return written;
}

// Writes the temporaries of `outputs`, all but the early tile's, in the way
// chosen for the batch.
PassWritten writeOutputs(Split& split, std::span<TileOutput> outputs, const Prepared& prepared)
{
    if (outputs.empty())
        return {};
    BatchWay way = wayOfWriting(split);
    if (sharesBlocks(way) && prepared.opened > 0) {
        const auto meshSize = static_cast<std::uint64_t>(split.meshSize);
        BlockWriter blocks(outputs, way == BatchWay::sharedLayoutBlocks
                                        ? split.layout->tileSize(meshSize)
                                        : meshSize);
        if (shareMeshBlocks(split, sharedSource(split, way),
                            std::span(outputs).first(prepared.opened), blocks))
            return writeWith(split, way, prepared, blocks);
        way = wayOfWriting(split); // refused: every byte is written
    }
    BatchWriter writer(outputs, static_cast<std::uint64_t>(split.meshSize), split.buffer,
                       split.settings.stagingSize, textFilesEndLinesWithCrLf(),
                       [&split](std::uint64_t bytesRead) {
                           split.reportProgress(static_cast<std::int64_t>(bytesRead));
                       });
    return writeWith(split, way, prepared, writer);
}

// Where the first pass's tile stands among `tiles`, when it is one of them
// and may take its tile's place; else tiles.size(), and a tile that may not
// is let go, to fail in its batch as any other.
std::size_t earlyPlace(Split& split, std::span<const int> tiles)
{
    if (!split.early)
        return tiles.size();
    const auto found = std::find(tiles.begin(), tiles.end(), split.early->tile);
    if (found == tiles.end())
        return tiles.size();
    const std::string& path = split.early->path;
    if (!mayReplace(path) || replacesMesh(path, split.request.meshPath)) {
        split.early.reset();
        return tiles.size();
    }
    return static_cast<std::size_t>(found - tiles.begin());
}

// Writes up to `tiles.size()` tiles together, each into a temporary that is
// renamed over its tile file once complete: every byte of each, or where the
// file system shares the mesh's blocks with a copy, only the blocks that
// differ. The tile the first pass wrote, if it is one of them, is put in
// place in its turn. When a file of several cannot be fully written,
// nothing is reported or put in place and the batch is to be redone one
// tile at a time (nullopt): on a full disk all its files run out of room
// together, where the walk would have completed the first ones. Otherwise
// answers whether every tile of the batch was put in place.
std::optional<bool> writeBatch(Split& split, std::span<const int> tiles)
{
    const std::size_t early = earlyPlace(split, tiles);
    const std::size_t withEarly = early < tiles.size() ? 1 : 0;
    std::vector<TileOutput> outputs(tiles.size() - withEarly);
    for (std::size_t i = 0, o = 0; i < tiles.size(); ++i) {
        if (i == early)
            continue;
        outputs[o].tile = tiles[i];
        outputs[o++].path = split.tilePath(tiles[i]);
    }
    Prepared prepared = createTemporaries(split, outputs);
    PassWritten written = writeOutputs(split, outputs, prepared);
    // In walk order, the early tile among the others: each index at or past
    // its place moves one on.
    std::vector<TileOutput*> inOrder;
    for (TileOutput& output : outputs)
        inOrder.push_back(&output);
    if (withEarly) {
        inOrder.insert(inOrder.begin() + static_cast<std::ptrdiff_t>(early), split.early.get());
        for (std::size_t* index : {&prepared.count, &prepared.opened, &written.firstUnwritten})
            *index += early <= *index ? 1 : 0;
    }
    if (written.readAll && written.firstUnwritten < prepared.opened && prepared.count > 1)
        return std::nullopt;
    const bool committed =
        commitBatch(split, inOrder, prepared, written.readAll, written.firstUnwritten);
    if (withEarly && early < prepared.count)
        split.early.reset(); // put in place, or the split ends here
    return committed;
}

// The tile of a first pass's tile file before it has met one: not even
// "outside the grid" (-1), so that it keeps no line until then.
constexpr int kNoTileYet = -2;

// The first pass's sink where it also writes the first tile it meets: up to
// that tile's first line every tile file holds the same bytes, and after it
// each line is known when it is read (a coordinate of another tile is
// written as zeros), so the file is complete when the pass ends. What goes
// into the file as it stands in the mesh (the runs, and the tile's own lines
// in the written form) is held as one stretch of the read buffer and handed
// to the writer whole, rather than line by line.
class FirstTileWriter {
  public:
    FirstTileWriter(TileMarks& marks, BatchWriter& writer, TileOutput& output, bool crLf)
        : marks_(marks), writer_(writer), output_(output), crLf_(crLf),
          ownLineSize_(kWrittenLineSize + (crLf ? 2 : 1))
    {
    }

    void copyFileText(const char* bytes, std::size_t size, bool unchanged)
    {
        if (unchanged) {
            hold(bytes, size, false);
            return;
        }
        releaseHandedBytes();
        writer_.copyFileText(bytes, size, false);
    }
    void noNumber() { marks_.noNumber(); }
    [[gnu::always_inline]] void coordinate(const Pair& pair, std::string_view written,
                                           LinePlace place)
    {
        marks_.coordinate(pair, written, place);
        const int tile = tileOf(pair);
        if (output_.tile == kNoTileYet && tile >= 0)
            output_.tile = tile;
        // A line of its own in the written form, with the line end text mode
        // writes back, stands as the tile writes it.
        if (tile == output_.tile && written.size() == kWrittenLineSize) {
            if (place.size == ownLineSize_) {
                hold(written.data(), place.size, false);
                return;
            }
            // One that ends with a CR LF where text mode keeps the CR: the
            // tile's line is it without the CR, and a run of such lines
            // goes to the writer together.
            if (!crLf_ && place.size == kWrittenLineSize + 2) {
                hold(written.data(), place.size, true);
                return;
            }
        }
        releaseHandedBytes();
        writer_.coordinate(pair, written);
    }
    void releaseHandedBytes()
    {
        const auto size = static_cast<std::size_t>(heldEnd_ - held_);
        if (size > 0 && heldWithoutCr_)
            writer_.linesWithoutCr(output_.tile, held_, size, size / (kWrittenLineSize + 2));
        else if (size > 0)
            writer_.copyFileText(held_, size, true);
        held_ = heldEnd_ = nullptr;
    }

  private:
    void hold(const char* bytes, std::size_t size, bool withoutCr)
    {
        if (bytes != heldEnd_ || withoutCr != heldWithoutCr_) {
            releaseHandedBytes();
            held_ = bytes;
            heldWithoutCr_ = withoutCr;
        }
        heldEnd_ = bytes + size;
    }

    TileMarks& marks_;
    BatchWriter& writer_;
    TileOutput& output_;
    bool crLf_;
    std::size_t ownLineSize_;
    const char* held_ = nullptr; // bytes handed, not yet written
    const char* heldEnd_ = nullptr;
    bool heldWithoutCr_ = false; // they are the tile's CR LF lines, to go without their CRs
};
static_assert(TakesFileText<FirstTileWriter> && TakesPlacedCoordinates<FirstTileWriter> &&
                  HoldsHandedBytes<FirstTileWriter>,
              "the first tile is written from the runs as they stand and the lines' text");

// The first pass's sink where the folder shares blocks: beside the marks,
// the mesh's layout copy, in a temporary that starts as a copy of the mesh
// sharing its blocks. Up to the first line that the tiles place otherwise
// than the mesh does, the copy is the mesh; from there on it is written as
// the mesh is read, until the tiles turn out to share no layout.
class LayoutCopyFollower {
  public:
    LayoutCopyFollower(TileMarks& marks, HeldFile& copy) : marks_(marks), copy_(copy) {}

    void copyFileText(const char* bytes, std::size_t size, bool unchanged)
    {
        if (writer_)
            writer_->copyFileText(bytes, size, unchanged);
    }
    void noNumber() { marks_.noNumber(); }
    [[gnu::always_inline]] void coordinate(const Pair& pair, std::string_view written,
                                           LinePlace place)
    {
        const bool meshLayout = marks_.meshLayout;
        marks_.coordinate(pair, written, place);
        if (meshLayout && !marks_.meshLayout)
            writer_.emplace(copy_, place.at); // the same in the copy as in the mesh
        if (!writer_)
            return;
        if (marks_.layout && marks_.layout->kept())
            writer_->coordinate(pair, written);
        else
            writer_.reset(); // no copy to make
    }

    // Writes out what is staged and answers the copy's size, or nothing when
    // there is none or it could not be fully written.
    std::optional<std::uint64_t> finish()
    {
        if (!writer_ || !writer_->finish())
            return std::nullopt;
        return writer_->bytes();
    }

  private:
    TileMarks& marks_;
    HeldFile& copy_;
    std::optional<LayoutCopyWriter> writer_;
};
static_assert(TakesFileText<LayoutCopyFollower> && TakesPlacedCoordinates<LayoutCopyFollower>,
              "the copy is written from the runs as they stand and the lines' text");

// What the first pass writes besides finding the tiles: the first tile it
// meets into `output`, or the mesh's layout copy (`layoutCopy`), or nothing.
struct FirstPassOutput {
    std::unique_ptr<TileOutput> output;
    bool layoutCopy = false;
};

// A temporary for the first pass, where the request lets it write and the
// folder takes one. Where the folder's file system shares blocks (tried by
// sharing the mesh's with it) it is for the layout copy: there the tiles
// share the mesh's blocks or the copy's, which costs less than a tile
// written whole. Else it is for the first tile; a refusal to share holds for
// the whole split (`mayShare` turns false).
FirstPassOutput firstPassOutput(Split& split, bool& mayShare)
{
    if (!split.request.firstPassWrites)
        return {};
    split.inPlace = !namesCanChangeIn(split.request.folder, split.names.next());
    split.inPlaceKnown = true;
    auto output = std::make_unique<TileOutput>();
    if (split.inPlace || !createTemporary(split.request.folder, split.names, *output))
        return {};
    if (mayShare) {
        const ShareResult probe = output->file.shareBlocksOf(split.mesh.get());
        if (probe == ShareResult::shared)
            return {std::move(output), true};
        if (probe == ShareResult::failed)
            return {}; // out of room, say: the batches try again
        mayShare = false;
    }
    output->tile = kNoTileYet;
    return {std::move(output), false};
}

// The first pass into `marks` and, where the tiles share a layout that is not
// the mesh's, into their layout copy `copy` (a copy of the mesh): kept as the
// split's once complete, and the mesh unchanged.
bool readWithLayoutCopy(Split& split, TileMarks& marks, std::unique_ptr<TileOutput> copy)
{
    LayoutCopyFollower sink(marks, copy->file);
    Relay<LayoutCopyFollower, false> relay(sink, split);
    if (!readPass(split, relay))
        return false;
    // The copy's bytes before the first it wrote are the mesh's as they were
    // when it was made: a write since would have moved the mesh's time.
    const std::optional<std::uint64_t> size = sink.finish();
    if (size && marks.layout && marks.layout->kept() &&
        *size == marks.layout->tileSize(static_cast<std::uint64_t>(split.meshSize)) &&
        copy->file.cutTo(*size) &&
        openFileStamp(split.mesh.get()).modified == split.meshStamp.modified) {
        split.layoutCopy = std::move(copy);
    }
    return true;
}

// The first pass into `marks`, and into what `first` is for: the first tile
// it meets (Split::early once complete) or the layout copy.
bool readFirstPass(Split& split, TileMarks& marks, FirstPassOutput first)
{
    if (!first.output) {
        Relay<TileMarks, false> relay(marks, split);
        return readPass(split, relay);
    }
    if (first.layoutCopy)
        return readWithLayoutCopy(split, marks, std::move(first.output));
    std::unique_ptr<TileOutput>& early = first.output;
    BatchWriter writer(std::span(early.get(), 1), static_cast<std::uint64_t>(split.meshSize),
                       split.buffer, split.settings.stagingSize, textFilesEndLinesWithCrLf(),
                       [](std::uint64_t) {});
    FirstTileWriter sink(marks, writer, *early, textFilesEndLinesWithCrLf());
    Relay<FirstTileWriter, false> relay(sink, split);
    if (!readPass(split, relay))
        return false;
    sink.releaseHandedBytes();
    // Not where it was not fully written: the tile's batch then writes it,
    // and finds what the walk would.
    if (writer.finish() == 1 && early->tile >= 0) {
        early->path = split.tilePath(early->tile);
        split.early = std::move(early);
    }
    return true;
}

// The first pass over the mesh into `marks` (and what `first` is for),
// recording what it reads for the later passes' checks. False when it
// cannot be read, or was not all read at the size it had when opened (it
// changed meanwhile).
bool recordMesh(Split& split, TileMarks& marks, FirstPassOutput first)
{
    split.reading = &split.meshContent;
    const bool read = readFirstPass(split, marks, std::move(first));
    split.reading = nullptr;
    return read && split.meshContent.whole() &&
           split.meshContent.size() == static_cast<std::uint64_t>(split.meshSize);
}

// The first pass: opens the mesh, which every later pass reads again, and
// finds the occupied tiles, writing the first it meets where it can. False,
// with the failure line, when it cannot.
bool findTiles(Split& split)
{
    split.mesh.reset(openRegularFile(split.request.meshPath));
    TileMarks marks(textFilesEndLinesWithCrLf());
    // Tile files may share blocks only where no line end is translated.
    bool mayShare = !textFilesEndLinesWithCrLf() && split.settings.shareBlocks;
    bool read = false;
    if (split.mesh) {
        split.console << "Opening file:" << split.request.meshPath << "\n";
        split.meshStamp = openFileStamp(split.mesh.get());
        split.meshSize = split.meshStamp.size;
        FirstPassOutput first = firstPassOutput(split, mayShare);
        marks.followLayout = mayShare;
        read = recordMesh(split, marks, std::move(first));
    }
    if (!read) {
        failureLine(split.console, TileOutcome::Failure::meshUnreadable) << split.request.meshPath;
        split.result = SplitResult::meshUnreadable;
        return false;
    }
    if (split.request.meshRead)
        split.request.meshRead(split.meshContent.fingerprint());
    if (split.request.linesWithoutNumber && marks.linesWithoutNumber)
        split.request.linesWithoutNumber(marks.linesWithoutNumber, marks.firstWithoutNumberAt);
    if (marks.everyLineWritten && marks.spans.complete())
        split.spans = std::move(marks.spans);
    // Each tile then has the mesh's layout: each line of zeros as long as
    // the line it replaces.
    if (marks.meshLayout && mayShare) {
        split.sharing = Sharing::untried;
    } else if (marks.layout && marks.layout->kept() && split.layoutCopy) {
        split.layout = std::move(marks.layout);
        split.sharing = Sharing::untried;
    }
    // Tile index u * 512 + v ascending is the walk order: u outer, v inner.
    for (int tile = 0; tile < kTileCount; ++tile)
        if (marks.occupied[static_cast<std::size_t>(tile)])
            split.tiles.push_back(tile);
    return true;
}

// Whoever asked may look at the tiles and stop the split before it writes.
bool agreedToWrite(Split& split)
{
    if (!split.request.beforeWriting)
        return true;
    std::vector<TileIndex> tiles;
    tiles.reserve(split.tiles.size());
    for (int tile : split.tiles)
        tiles.push_back(Split::indexOf(tile));
    if (split.request.beforeWriting(tiles))
        return true;
    split.result = SplitResult::refused;
    return false;
}

bool writeTiles(Split& split)
{
    split.writing = true;
    if (!split.inPlaceKnown)
        split.inPlace = !namesCanChangeIn(split.request.folder, split.names.next());
    reclaimTemporaries(split.request.folder, isTemporaryName, split.mesh.get());
    const std::size_t batchSize = std::max<std::size_t>(split.settings.batchSize, 1);
    std::size_t oneByOneUntil = 0; // the tiles of a batch that failed, redone one at a time
    while (split.done < split.tiles.size()) {
        const std::size_t left = split.tiles.size() - split.done;
        const std::size_t count = split.done < oneByOneUntil ? 1 : std::min(batchSize, left);
        const auto written = writeBatch(split, std::span(split.tiles).subspan(split.done, count));
        if (!written)
            oneByOneUntil = split.done + count;
        else if (!*written)
            return false;
    }
    return true;
}

} // namespace

SplitResult splitMesh(const SplitRequest& request, std::ostream& console,
                      const SplitSettings& settings)
{
    std::optional<Split> split;
    try {
        split.emplace(request, settings, console);
        split->buffer.resize(std::max<std::size_t>(settings.readBufferSize, 2));
        findTiles(*split) && agreedToWrite(*split) && writeTiles(*split);
        return split->result;
    } catch (...) {
        // Out of memory, say. The temporaries went with their outputs; what
        // the split was at fails as a file that cannot be read or written.
        if (!split || !split->writing || split->done >= split->tiles.size()) {
            failureLine(console, TileOutcome::Failure::meshUnreadable) << request.meshPath;
            return SplitResult::meshUnreadable;
        }
        try {
            const std::string path = split->tilePath(split->tiles[split->done]);
            if (!split->announced)
                console << "writing: " << path << "\n";
            failureLine(console, TileOutcome::Failure::cannotWrite) << path;
            if (request.tileDone)
                request.tileDone({Split::indexOf(split->tiles[split->done]), path, 0,
                                  TileOutcome::Failure::cannotWrite});
        } catch (...) {
        }
        return SplitResult::tileFailed;
    }
}

bool splitMeshByTile(std::string_view folder, bool numbered, std::ostream& console,
                     const SplitSettings& settings)
{
    try {
        SplitRequest request;
        request.folder = folder;
        request.meshPath = request.folder + kMeshName;
        request.tileName = [numbered](int u, int v) { return tileFileName(u, v, numbered); };
        return splitMesh(request, console, settings) == SplitResult::written;
    } catch (...) {
        failureLine(console, TileOutcome::Failure::meshUnreadable) << folder << kMeshName;
        return false;
    }
}

} // namespace quarnel::tiles
