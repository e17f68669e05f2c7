#include "tiles/tile_split.h"

#include "tiles/block_writer.h"
#include "tiles/coordinate_spans.h"
#include "tiles/layout_copy.h"
#include "tiles/mesh_reader.h"
#include "tiles/scanf_float.h"
#include "tiles/text_mode.h"
#include "tiles/tile_files.h"
#include "tiles/tile_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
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

// The first pass: which tiles the texture coordinates occupy, and whether
// every coordinate line is in the written form; if so, where the lines are,
// so that the passes that write tiles need not parse the mesh again. Where
// asked (`followLayout`), once a line is not, whether the tiles still share
// one layout among themselves, and where their lines are in it.
struct TileMarks {
    std::vector<bool> occupied = std::vector<bool>(kTileCount); // 32 KiB, not 256
    bool everyLineWritten = true;
    CoordinateSpans spans;
    bool followLayout = false;
    std::optional<TileLayout> layout;

    void coordinate(const Pair& pair, std::string_view written, LinePlace place)
    {
        int tile = tileOf(pair);
        if (everyLineWritten && written.size() != kWrittenLineSize) {
            everyLineWritten = false;
            // Up to here the tiles' lines stand where the mesh's do.
            if (followLayout)
                layout.emplace(std::move(spans));
            spans = {}; // of no use now
        }
        if (everyLineWritten)
            spans.add(place, tile, written);
        else if (layout)
            layout->add(pair, tile, place);
        if (tile >= 0)
            occupied[static_cast<std::size_t>(tile)] = true;
    }
};
static_assert(TakesPlacedCoordinates<TileMarks> && !TakesRuns<TileMarks> &&
                  !TakesFileText<TileMarks>,
              "the first pass reads coordinates only");

// Whether tile files share the mesh's blocks, decided at the first batch
// that tries: the first refusal holds for the whole split.
enum class Sharing { untried, sharing, refused };

} // namespace

// Temporaries are named ".~tile." and six letters or digits drawn at random:
// never longer than a tile file's name (so every folder where the tiles fit
// takes them), not ending in ".obj" (nobody takes one for a tile) and hidden
// on POSIX. Earlier versions named them ".~tile_<tile name>[.N].partial".
constexpr std::string_view kTemporaryPrefix = ".~tile.";
constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryDraws = 6;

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

// Names drawn for the temporaries of one split.
class TemporaryNames {
  public:
    std::string next()
    {
        if (!seeded_) { // at the first draw, inside the split's failure handling
            seed();
            seeded_ = true;
        }
        std::string name(kTemporaryPrefix);
        std::uniform_int_distribution<std::size_t> letter(0, kTemporaryLetters.size() - 1);
        for (std::size_t i = 0; i < kTemporaryDraws; ++i)
            name += kTemporaryLetters[letter(draw_)];
        return name;
    }

  private:
    // From the clock, where this object lies (addresses differ from process
    // to process) and a count of the seeds this process drew: two splits at
    // once draw different names, and a name that is taken is drawn again
    // anyway. Not std::random_device: its first use takes milliseconds
    // under Wine, which loads a cryptography library for it.
    void seed()
    {
        static std::atomic<std::uint64_t> seeds{0};
        const auto now =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const auto here = reinterpret_cast<std::uintptr_t>(this);
        std::seed_seq sequence{now, now >> 32, static_cast<std::uint64_t>(here),
                               static_cast<std::uint64_t>(here) >> 32, ++seeds};
        draw_.seed(sequence);
    }

    std::mt19937_64 draw_;
    bool seeded_ = false;
};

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

// The second pass for a batch: every tile file gets the same unchanged bytes,
// and each texture-coordinate line either as its own tile's line or as zeros,
// all as text mode writes them. Once a file fails, it and the files after it
// get nothing more: the walk would have stopped there. Everything it needs is
// allocated when it is made, before it writes.
class BatchWriter {
  public:
    BatchWriter(std::span<TileOutput> outputs, std::size_t stagingSize, bool crLf)
        : outputs_(outputs), live_(outputs.size()),
          stagingSize_(std::max<std::size_t>(stagingSize, 4 * kMaxLineSize)), crLf_(crLf)
    {
        // The buffers are left unset rather than zeroed: zeroing would touch
        // every page of them at once, and a new page costs microseconds
        // where the system maps them slowly (a virtual machine, Wine), while
        // most of a staging buffer may never be used.
        for (TileOutput& output : outputs_) {
            // Room for a line's last word.
            output.staged = std::make_unique_for_overwrite<char[]>(stagingSize_ + kWord);
            output.stagedSize = 0;
            output.coordinatesWritten = 0;
            output.bytes = 0;
        }
        char zeros[2 * kZeroLine.size()];
        zerosSize_ = textToFile(kZeroLine.data(), kZeroLine.size(), zeros, crLf_);
        zerosBlock_.reserve(kZerosInBlock * zerosSize_);
        for (std::size_t line = 0; line < kZerosInBlock; ++line)
            zerosBlock_.insert(zerosBlock_.end(), zeros, zeros + zerosSize_);
        if (crLf_)
            rewritten_ = std::make_unique_for_overwrite<char[]>(2 * kPiece);
    }

    // The runs and lines handed from now on lie in a buffer whose memory from
    // `room` up to them holds nothing wanted any more: where they need
    // rewriting, that is done there (rewriteForFileBelow). Null: into a
    // buffer of the writer's own.
    void rewriteBelow(char* room) { room_ = room; }

    // Only the first `count` outputs get files: the others' temporaries
    // could not be created.
    void keepFirst(std::size_t count)
    {
        outputs_ = outputs_.first(count);
        live_ = count;
    }

    // A run as it stands in the mesh file; see readRunsAndCoordinates.
    void copyFileText(const char* bytes, std::size_t size, bool unchanged)
    {
        asWritten(bytes, size, unchanged, [this](const char* text, std::size_t textSize) {
            copyAsWritten(text, textSize);
        });
    }

    // The tile that keeps the line gets it now (as it stands in the mesh
    // when that is already its written form); every other file owes a line
    // of zeros, written with the next bytes it gets, in bulk.
    void coordinate(const Pair& pair, std::string_view written)
    {
        std::size_t owner = owners_.of(outputs_, tileOf(pair));
        if (owner < live_) {
            payZeros(owner);
            std::size_t size = written.size();
            if (size > 0) {
                std::memcpy(kept_, written.data(), size);
                kept_[size++] = '\n';
            } else {
                size = formatCoordinateLine(pair, kept_);
            }
            if (crLf_) { // its one LF, at the end, as text mode writes it
                kept_[size - 1] = '\r';
                kept_[size++] = '\n';
            }
            appendLine(owner, kept_, size);
            ++outputs_[owner].coordinatesWritten;
        }
        ++coordinateLines_;
    }

    // `count` coordinate lines of `tile` together, all in the written form,
    // as they stand in the mesh file (`unchanged`: as text mode writes them
    // back): the tile that keeps them gets them, every other file owes as
    // many lines of zeros.
    void lines(int tile, const char* bytes, std::size_t size, std::uint64_t count, bool unchanged)
    {
        std::size_t owner = owners_.of(outputs_, tile);
        if (owner < live_) {
            payZeros(owner);
            asWritten(bytes, size, unchanged,
                      [this, owner](const char* text, std::size_t textSize) {
                          put(owner, text, textSize);
                      });
            outputs_[owner].coordinatesWritten += count;
        }
        coordinateLines_ += count;
    }

    // Writes out what is owed and staged. Answers the index of the first
    // file that could not be fully written, or the number of files.
    std::size_t finish()
    {
        for (std::size_t i = 0; i < live_; ++i) {
            payZeros(i);
            flush(i);
            if (i < live_ && !outputs_[i].file.flush())
                live_ = i;
        }
        return live_;
    }

  private:
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kWord = sizeof(std::uint64_t);
    // Lines of zeros go out in blocks of this many (about 350 KB): fewer,
    // larger writes where a tile owes many, which the Windows build's file
    // layer under Wine pays for by the call.
    static constexpr std::size_t kZerosInBlock = 16384;

    // Hands `take` bytes of the mesh file as text mode writes them back: as
    // they stand where that is `unchanged`, else rewritten once for all the
    // files, a bounded piece at a time.
    template <typename Take>
    void asWritten(const char* bytes, std::size_t size, bool unchanged, Take take)
    {
        if (unchanged) {
            take(bytes, size);
            return;
        }
        // The bytes are the lender's (rewriteBelow) and may be overwritten.
        if (room_ && rewriteForFileBelow(room_, const_cast<char*>(bytes), size, false, take))
            return;
        const char* const end = bytes + size;
        for (const char* piece = bytes; piece < end;) {
            std::size_t pieceSize = std::min(static_cast<std::size_t>(end - piece), kPiece);
            bool crBefore = piece > bytes && piece[-1] == '\r';
            take(rewritten_.get(), rewriteForFile(piece, pieceSize, rewritten_.get(), crBefore));
            piece += pieceSize;
        }
    }

    // The lines of zeros file `i` owes for the coordinate lines handed so far.
    void payZeros(std::size_t i)
    {
        TileOutput& output = outputs_[i];
        while (output.coordinatesWritten < coordinateLines_) {
            auto lines = static_cast<std::size_t>(std::min<std::uint64_t>(
                coordinateLines_ - output.coordinatesWritten, kZerosInBlock));
            put(i, zerosBlock_.data(), lines * zerosSize_);
            output.coordinatesWritten += lines;
        }
    }

    // Bytes as they go into the files.
    void copyAsWritten(const char* bytes, std::size_t size)
    {
        for (std::size_t i = 0; i < live_; ++i) {
            payZeros(i);
            put(i, bytes, size);
        }
    }

    // Small pieces are staged, large ones go straight out.
    void put(std::size_t i, const char* bytes, std::size_t size)
    {
        if (size >= stagingSize_ / 2) {
            flush(i);
            write(i, bytes, size);
            return;
        }
        TileOutput& output = outputs_[i];
        if (output.stagedSize + size > stagingSize_)
            flush(i);
        std::memcpy(output.staged.get() + output.stagedSize, bytes, size);
        output.stagedSize += size;
    }

    // A coordinate line, copied a word at a time: a call of the C runtime's
    // memcpy for each line costs more than the copy itself. The last word
    // may take bytes past the line; they are overwritten next.
    void appendLine(std::size_t i, const char* line, std::size_t size)
    {
        TileOutput& output = outputs_[i];
        if (output.stagedSize + size > stagingSize_)
            flush(i);
        char* to = output.staged.get() + output.stagedSize;
        for (std::size_t at = 0; at < size; at += kWord) {
            std::uint64_t word;
            std::memcpy(&word, line + at, kWord);
            std::memcpy(to + at, &word, kWord);
        }
        output.stagedSize += size;
    }

    void flush(std::size_t i)
    {
        TileOutput& output = outputs_[i];
        if (output.stagedSize > 0)
            write(i, output.staged.get(), output.stagedSize);
        output.stagedSize = 0;
    }

    void write(std::size_t i, const char* bytes, std::size_t size)
    {
        if (i >= live_)
            return;
        if (std::fwrite(bytes, 1, size, outputs_[i].file.stream()) != size)
            live_ = i;
        outputs_[i].bytes += size;
    }

    std::span<TileOutput> outputs_;
    std::size_t live_;
    std::size_t stagingSize_;
    bool crLf_;
    std::uint64_t coordinateLines_ = 0; // coordinate lines handed so far
    TileOwners owners_;
    std::vector<char> zerosBlock_; // kZerosInBlock lines of zeros as written
    std::size_t zerosSize_;        // one of them
    char kept_[2 * kMaxLineSize + kWord] = {};
    std::unique_ptr<char[]> rewritten_; // with `crLf_`: a piece rewritten, twice its size
    char* room_ = nullptr;              // see rewriteBelow
};
static_assert(TakesFileText<BatchWriter> && TakesWrittenCoordinates<BatchWriter>,
              "the writer takes runs as they stand in the file, and coordinates with their text");

// What the passes of one split share.
struct Split {
    Split(const SplitRequest& request, const SplitSettings& settings, std::ostream& console)
        : request(request), folder(request.folder), settings(settings), console(console),
          meshPath(request.meshPath)
    {
    }

    const SplitRequest& request;
    const std::string& folder;
    const SplitSettings& settings;
    std::ostream& console;
    const std::string& meshPath;
    File mesh;
    std::int64_t meshSize = -1; // as the first pass found it
    FileStamp meshStamp;        // as the mesh was opened
    std::vector<char> buffer;
    TemporaryNames names;
    HeldWait heldWait;      // for old tiles that others hold, over the whole split
    std::vector<int> tiles; // the occupied tiles, in walk order
    Sharing sharing = Sharing::refused;
    // The first pass's places of every coordinate line not of zeros, where
    // all were written and it could keep them.
    std::optional<CoordinateSpans> spans;
    // Where the tiles share one layout that is not the mesh's: their lines'
    // places, and the layout copy every tile is made from, once it is made
    // (tiles/layout_copy.h); removed with the split.
    std::optional<TileLayout> layout;
    TileOutput layoutCopy;
    bool layoutCopied = false;
    bool writing = false;   // past the first pass
    bool inPlace = false;   // the folder's names cannot change: every tile is written in place
    std::size_t done = 0;   // tiles put in place
    bool announced = false; // the "writing: " line of tiles[done] is out
    int pass = -1;          // the pass reading the mesh, from 0
    SplitResult result = SplitResult::written;

    static TileIndex indexOf(int tile) { return {tile / kTilesPerAxis, tile % kTilesPerAxis}; }

    std::string tilePath(int tile) const
    {
        const TileIndex index = indexOf(tile);
        return folder + request.tileName(index.u, index.v);
    }

    void reportProgress(std::int64_t bytesRead) const
    {
        if (request.progress)
            request.progress({pass,
                              static_cast<std::uint64_t>(std::max<std::int64_t>(bytesRead, 0)),
                              static_cast<std::uint64_t>(std::max<std::int64_t>(meshSize, 0)), done,
                              writing ? tiles.size() : 0, writing ? expectedPasses() : 0});
    }

    // The first pass, one for each batch, and one for the layout copy while
    // it may still be made; more where a batch is redone a tile at a time.
    int expectedPasses() const
    {
        const std::size_t batch = std::max<std::size_t>(settings.batchSize, 1);
        const bool copying = layout && (layoutCopied || sharing != Sharing::refused);
        return static_cast<int>(1 + (tiles.size() + batch - 1) / batch + (copying ? 1 : 0));
    }

    // The tile at hand is done: put in place, or failed and so the last.
    void tileDone(const TileOutput& output, TileOutcome::Failure failure)
    {
        if (failure != TileOutcome::Failure::none)
            result = failure == TileOutcome::Failure::meshUnreadable ? SplitResult::meshUnreadable
                                                                     : SplitResult::tileFailed;
        if (request.tileDone)
            request.tileDone({indexOf(output.tile), output.path,
                              failure == TileOutcome::Failure::none ? output.bytes : 0, failure});
        if (failure == TileOutcome::Failure::none)
            reportProgress(meshSize);
    }
};

// A sink handing on what the reader hands it, telling every few thousand
// calls how far the pass has read. It takes just what its sink takes, so the
// reader hands it the same calls.
template <typename Sink> class Watched {
  public:
    Watched(Sink& sink, const Split& split) : sink_(sink), split_(split) {}

    void copyFileText(const char* bytes, std::size_t size, bool unchanged) requires
        requires(Sink& s)
    {
        s.copyFileText(bytes, size, unchanged);
    }
    {
        tick();
        sink_.copyFileText(bytes, size, unchanged);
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

  private:
    static constexpr unsigned kCallsPerReport = 4096;

    void tick()
    {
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
    Watched<Sink> watched(sink, split);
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

Prepared createTemporaries(Split& split, std::span<TileOutput> outputs)
{
    Prepared prepared{outputs.size()};
    for (TileOutput& output : outputs) {
        if (!mayReplace(output.path) || replacesMesh(output.path, split.meshPath)) {
            prepared.createFailed = true;
            break;
        }
        if (!split.inPlace && createTemporary(split.folder, split.names, output)) {
            ++prepared.opened;
            continue;
        }
        // Out of file handles or of room for new files: the batch ends here
        // and the next one takes up this tile, after this one has put its
        // files in place (each freeing the old tile's). Where no temporary
        // can be had for it, the tile is written in place, alone in its
        // batch, so a failure ends the split there as it would end the walk.
        const CreateFailure failure = output.file.failure();
        const bool inPlace = split.inPlace || failure == CreateFailure::outOfRoom ||
                             failure == CreateFailure::refused;
        if (prepared.opened > 0 && inPlace) {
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

// A batch's pass, `pass()`. False when it fails, or when the mesh was
// changed since it was opened, before or after: the tiles would mix two
// meshes. Its size and times tell, also of a rewrite at the same size.
template <typename Pass> bool checkedPass(Split& split, Pass pass)
{
    if (split.settings.beforeEachPass)
        split.settings.beforeEachPass();
    return openFileStamp(split.mesh.get()).sameContentAs(split.meshStamp) && pass() &&
           openFileStamp(split.mesh.get()).sameContentAs(split.meshStamp);
}

// The batch's pass: the mesh read and parsed once more, from its start, into
// the writer.
template <typename Writer> bool readMeshInto(Split& split, Writer& writer)
{
    return checkedPass(split, [&] {
        std::rewind(split.mesh.get());
        return readPass(split, writer);
    });
}

// The batch's pass from the first pass's places of the coordinate lines,
// `write()`, which does not parse the mesh.
template <typename Write> bool spanPass(Split& split, Write write)
{
    return checkedPass(split, [&] {
        ++split.pass;
        split.reportProgress(0);
        const bool written = write();
        split.reportProgress(split.meshSize);
        return written;
    });
}

// Where a piece of the mesh read from `start` may end, at `end` or before:
// not inside a coordinate line of `span` (a piece ends at one of its line
// ends). The mesh's last byte always may.
std::uint64_t pieceEnd(const CoordinateSpan* span, std::uint64_t start, std::uint64_t end)
{
    if (span && span->at < end && end < span->end()) {
        const std::uint64_t from = std::max(span->at, start);
        const std::uint64_t cut = from + (end - from) / span->lineSize * span->lineSize;
        return cut > start ? cut : span->at;
    }
    return end;
}

// The batch's pass for a mesh whose coordinate lines the first pass kept:
// read in pieces and handed on without parsing it again, each span of
// coordinate lines at once and the bytes between them as runs.
bool writeFromSpans(Split& split, BatchWriter& writer)
{
    const std::span<const CoordinateSpan> spans = split.spans->spans();
    const auto meshSize = static_cast<std::uint64_t>(split.meshSize);
    const bool crLf = textFilesEndLinesWithCrLf();
    // Where line ends are translated, each piece is read past a sixteenth
    // of the buffer, where the runs that need it are rewritten.
    const std::size_t below =
        crLf && split.buffer.size() >= 16 * kLeastRoomBelow ? split.buffer.size() / 16 : 0;
    writer.rewriteBelow(below > 0 ? split.buffer.data() : nullptr);
    std::size_t next = 0; // the first span not wholly handed on
    for (std::uint64_t start = 0; start < meshSize;) {
        while (next < spans.size() && spans[next].end() <= start)
            ++next;
        std::size_t last = next; // the last span that starts in the piece
        std::uint64_t end = std::min<std::uint64_t>(start + split.buffer.size() - below, meshSize);
        while (last + 1 < spans.size() && spans[last + 1].at < end)
            ++last;
        end = pieceEnd(last < spans.size() ? &spans[last] : nullptr, start, end);
        char* const piece = split.buffer.data() + below;
        if (!readFileAt(split.mesh.get(), start, piece, static_cast<std::size_t>(end - start)))
            return false;
        if (crLf && end < meshSize && end - start > 1 && piece[end - start - 1] == '\r')
            --end;                // its LF comes with the next piece
        std::uint64_t at = start; // handed on up to here
        auto run = [&](std::uint64_t to) {
            if (to > at) {
                const char* bytes = piece + (at - start);
                const auto size = static_cast<std::size_t>(to - at);
                writer.copyFileText(bytes, size, writesBackUnchanged(bytes, size, crLf));
            }
            at = to;
        };
        for (std::size_t s = next; s < spans.size() && spans[s].at < end; ++s) {
            const CoordinateSpan& span = spans[s];
            run(std::max(span.at, at));
            const std::uint64_t to = std::min(span.end(), end);
            const bool crLfLines = span.lineSize == kWrittenLineSize + 2;
            writer.lines(span.tile, piece + (at - start), static_cast<std::size_t>(to - at),
                         (to - at) / span.lineSize, !crLf || crLfLines);
            at = to;
        }
        run(end);
        start = end;
        if (start < meshSize)
            split.reportProgress(static_cast<std::int64_t>(start));
    }
    return true;
}

// The batch's pass for files written byte by byte: from the first pass's
// spans where it kept them all, else from the mesh read and parsed again.
bool writePass(Split& split, BatchWriter& writer)
{
    // A piece holds at least a few lines (tests read through tiny buffers).
    if (!split.spans || split.buffer.size() < 4 * kZeroLine.size())
        return readMeshInto(split, writer);
    return spanPass(split, [&] { return writeFromSpans(split, writer); });
}

// The same for files that share the mesh's blocks: where the first pass kept
// where every coordinate line is, the pass writes from that, reading the mesh
// only where a file needs its bytes.
bool writePass(Split& split, BlockWriter& writer)
{
    if (split.layout)
        return spanPass(split, [&] {
            return writer.writeSpans(split.layoutCopy.file.stream(), split.layout->spans().spans());
        });
    if (!split.spans)
        return readMeshInto(split, writer);
    return spanPass(split,
                    [&] { return writer.writeSpans(split.mesh.get(), split.spans->spans()); });
}

// Reports the batch's tiles as the walk would, putting each complete file in
// place: "writing: " for each tile up to the first failure, and that
// failure's line. The temporaries not put in place go with their outputs.
// False at the first failure.
bool commitBatch(Split& split, std::span<TileOutput> outputs, const Prepared& prepared,
                 bool readAll, std::size_t firstUnwritten)
{
    using Failure = TileOutcome::Failure;
    for (std::size_t i = 0; i < prepared.count; ++i) {
        const std::string& path = outputs[i].path;
        split.console << "writing: " << path << "\n";
        split.announced = true;
        Failure failure = Failure::none;
        if (!readAll && i == 0) {
            split.console << "\nCannot open the file: " << split.meshPath;
            failure = Failure::meshUnreadable;
        } else if (i == firstUnwritten && i < prepared.opened) {
            split.console << "\nCannot write the file: " << path;
            failure = Failure::cannotWrite;
        } else if (i == prepared.opened ||
                   !outputs[i].file.replace(path, split.folder + split.names.next(),
                                            outputs[i].bytes, split.heldWait)) {
            split.console << "\nCannot open the file: " << path;
            failure = Failure::cannotCreate;
        } else {
            ++split.done;
            split.announced = false;
        }
        split.tileDone(outputs[i], failure);
        if (failure != Failure::none)
            return false;
    }
    return true;
}

// The layout copy of the mesh, made and written at the first batch that
// shares blocks (one more pass over the mesh) and kept for the later ones.
// Null, with sharing refused for the whole split, where the folder's file
// system cannot share blocks (tried between the empty copy and `first`, the
// batch's first temporary, before anything is written) or the copy cannot
// be made or written: every byte is written then, as for any other mesh.
std::FILE* layoutCopyOf(Split& split, TileOutput& first)
{
    if (split.layoutCopied)
        return split.layoutCopy.file.stream();
    HeldFile& copy = split.layoutCopy.file;
    if (split.inPlace || !createTemporary(split.folder, split.names, split.layoutCopy) ||
        first.file.shareBlocksOf(copy.stream()) != ShareResult::shared) {
        copy.discard();
        return nullptr;
    }
    LayoutCopyWriter writer(copy.stream());
    const bool written = readMeshInto(split, writer) && writer.finish() &&
                         writer.bytes() == split.layout->tileSize(split.meshSize);
    if (!written) {
        copy.discard();
        return nullptr;
    }
    split.layoutCopied = true;
    return copy.stream();
}

// What the batch's temporaries are made copies of: the mesh itself where the
// tiles have its layout, else its layout copy; null where there is none.
std::FILE* sharedSource(Split& split, TileOutput& first)
{
    std::FILE* source = split.layout ? layoutCopyOf(split, first) : split.mesh.get();
    if (!source)
        split.sharing = Sharing::refused;
    return source;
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

// The batch's pass into `writer`, then its tiles put in place; see writeBatch.
template <typename Writer>
std::optional<bool> writeWith(Split& split, std::span<TileOutput> outputs, const Prepared& prepared,
                              Writer& writer)
{
    writer.keepFirst(prepared.opened);
    bool readAll = prepared.opened == 0 || writePass(split, writer);
    const std::size_t firstUnwritten = writer.finish();
    if constexpr (std::is_same_v<Writer, BlockWriter>)
        readAll = readAll && writer.keptLayout(); // else the mesh changed since the first pass
    if (readAll && firstUnwritten < prepared.opened && prepared.count > 1)
        return std::nullopt;
    return commitBatch(split, outputs, prepared, readAll, firstUnwritten);
}

// Writes up to `tiles.size()` tiles together, each into a temporary that is
// renamed over its tile file once complete: every byte of each, or where the
// file system shares the mesh's blocks with a copy, only the blocks that
// differ. When a file of several cannot be fully written, nothing is
// reported or put in place and the batch is to be redone one tile at a time
// (nullopt): on a full disk all its files run out of room together, where
// the walk would have completed the first ones. Otherwise answers whether
// every tile of the batch was put in place.
std::optional<bool> writeBatch(Split& split, std::span<const int> tiles)
{
    std::vector<TileOutput> outputs(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        outputs[i].tile = tiles[i];
        outputs[i].path = split.tilePath(tiles[i]);
    }
    std::optional<BlockWriter> blocks;
    const auto meshSize = static_cast<std::uint64_t>(split.meshSize);
    if (split.sharing != Sharing::refused)
        blocks.emplace(outputs, split.layout ? split.layout->tileSize(meshSize) : meshSize);
    const Prepared prepared = createTemporaries(split, outputs);
    std::FILE* source = blocks && prepared.opened > 0 ? sharedSource(split, outputs[0]) : nullptr;
    if (source &&
        shareMeshBlocks(split, source, std::span(outputs).first(prepared.opened), *blocks))
        return writeWith(split, outputs, prepared, *blocks);
    blocks.reset();
    BatchWriter writer(outputs, split.settings.stagingSize, textFilesEndLinesWithCrLf());
    return writeWith(split, outputs, prepared, writer);
}

// The first pass: opens the mesh, which every later pass reads again, and
// finds the occupied tiles. False, with the failure line, when it cannot.
bool findTiles(Split& split)
{
    split.mesh.reset(openRegularFile(split.meshPath));
    TileMarks marks;
    // Only where a tile file may share blocks: no line end is translated.
    marks.followLayout = !textFilesEndLinesWithCrLf() && split.settings.shareBlocks;
    if (split.mesh) {
        split.console << "Opening file:" << split.meshPath << "\n";
        split.meshStamp = openFileStamp(split.mesh.get());
        split.meshSize = split.meshStamp.size;
    }
    if (!split.mesh || !readPass(split, marks)) {
        split.console << "\nCannot open the file: " << split.meshPath;
        split.result = SplitResult::meshUnreadable;
        return false;
    }
    if (marks.everyLineWritten) {
        if (marks.spans.complete())
            split.spans = std::move(marks.spans);
        // Where no line end is translated, each tile then has the mesh's
        // layout: each line of zeros as long as the line it replaces.
        if (!textFilesEndLinesWithCrLf() && split.settings.shareBlocks)
            split.sharing = Sharing::untried;
    } else if (marks.layout && marks.layout->kept()) {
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
    split.inPlace = !namesCanChangeIn(split.folder);
    reclaimTemporaries(split.folder, isTemporaryName, split.mesh.get());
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
            console << "\nCannot open the file: " << request.meshPath;
            return SplitResult::meshUnreadable;
        }
        try {
            const std::string path = split->tilePath(split->tiles[split->done]);
            if (!split->announced)
                console << "writing: " << path << "\n";
            console << "\nCannot write the file: " << path;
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
        console << "\nCannot open the file: " << folder << kMeshName;
        return false;
    }
}

} // namespace quarnel::tiles
