#include "tiles/tile_split.h"

#include "tiles/mesh_reader.h"
#include "tiles/scanf_float.h"
#include "tiles/text_mode.h"
#include "tiles/tile_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace quarnel::tiles {

std::string tileFileName(int u, int v, bool numbered)
{
    if (numbered && u <= 9)
        return "tile_" + std::to_string(1001 + u + 10 * v) + ".obj";
    return "tile_u" + std::to_string(u) + "_v" + std::to_string(v) + ".obj";
}

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The first pass: which tiles the texture coordinates occupy.
struct TileMarks {
    std::vector<unsigned char> occupied = std::vector<unsigned char>(kTileCount);

    void coordinate(const Pair& pair)
    {
        int tile = tileOf(pair);
        if (tile >= 0)
            occupied[static_cast<std::size_t>(tile)] = 1;
    }
};

// One tile file of a batch, written under a temporary name until complete.
struct TileOutput {
    int tile = -1;
    std::string name;
    std::string path;
    std::string temporaryPath; // empty until the temporary exists
    File file;
    std::vector<char> staged;
    std::size_t stagedSize = 0;
    std::uint64_t coordinatesWritten = 0; // coordinate lines given, zeros or its own
};

// Creates the temporary of `output` beside its tile file, under a hidden name
// that does not end in ".obj", so that nobody takes it for a tile file; a
// name already taken (another process's, or one left by a crash) is skipped.
bool createTemporary(const std::string& folder, TileOutput& output)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        output.temporaryPath = folder;
        output.temporaryPath.append(".~").append(output.name);
        if (attempt > 0)
            output.temporaryPath.append(".").append(std::to_string(attempt));
        output.temporaryPath.append(".partial");
        errno = 0;
        output.file.reset(createNewFile(output.temporaryPath));
        if (output.file)
            return true;
        if (errno != EEXIST)
            break;
    }
    output.temporaryPath.clear();
    return false;
}

void removeTemporaries(std::span<TileOutput> outputs)
{
    for (TileOutput& output : outputs) {
        output.file.reset();
        if (!output.temporaryPath.empty())
            std::remove(output.temporaryPath.c_str());
        output.temporaryPath.clear();
    }
}

// The second pass for a batch: every tile file gets the same unchanged bytes,
// and each texture-coordinate line either as its own tile's line or as zeros,
// all as text mode writes them. Once a file fails, it and the files after it
// get nothing more: the walk would have stopped there.
class BatchWriter {
  public:
    BatchWriter(std::span<TileOutput> outputs, std::size_t stagingSize, bool crLf)
        : outputs_(outputs), live_(outputs.size()),
          stagingSize_(std::max<std::size_t>(stagingSize, 4 * kMaxLineSize)), crLf_(crLf)
    {
        for (TileOutput& output : outputs_) {
            output.staged.resize(stagingSize_ + kWord); // room for a line's last word
            output.stagedSize = 0;
            output.coordinatesWritten = 0;
        }
        static constexpr char kZeros[] = "vt 0.000000 0.000000\n";
        char zeros[2 * sizeof kZeros];
        zerosSize_ = textToFile(kZeros, sizeof kZeros - 1, zeros, crLf_);
        for (std::size_t line = 0; line < kZerosInBlock; ++line)
            zerosBlock_.insert(zerosBlock_.end(), zeros, zeros + zerosSize_);
        if (crLf_)
            rewritten_.resize(2 * kPiece);
    }

    // A run as it stands in the mesh file; see readRunsAndCoordinates.
    void copyFileText(const char* bytes, std::size_t size, bool unchanged)
    {
        if (unchanged) {
            copyAsWritten(bytes, size);
            return;
        }
        // Rewritten once for all the files, a bounded piece at a time.
        const char* const end = bytes + size;
        for (const char* piece = bytes; piece < end;) {
            std::size_t pieceSize = std::min(static_cast<std::size_t>(end - piece), kPiece);
            bool crBefore = piece > bytes && piece[-1] == '\r';
            copyAsWritten(rewritten_.data(),
                          rewriteForFile(piece, pieceSize, rewritten_.data(), crBefore));
            piece += pieceSize;
        }
    }

    // The tile that keeps the line gets it now (as it stands in the mesh
    // when that is already its written form); every other file owes a line
    // of zeros, written with the next bytes it gets, in bulk.
    void coordinate(const Pair& pair, std::string_view written)
    {
        std::size_t owner = ownerOf(tileOf(pair));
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

    // Writes what is owed and staged and closes every file. Answers the
    // index of the first file that could not be fully written, or the number
    // of files.
    std::size_t finish()
    {
        for (std::size_t i = 0; i < live_; ++i) {
            payZeros(i);
            flush(i);
        }
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            bool closed = std::fclose(outputs_[i].file.release()) == 0;
            if (!closed && i < live_)
                live_ = i;
        }
        return live_;
    }

  private:
    static constexpr std::size_t kPiece = 256 << 10;
    static constexpr std::size_t kWord = sizeof(std::uint64_t);
    static constexpr std::size_t kZerosInBlock = 2048;

    // The index of the output of `tile`, or the number of outputs. Lines of
    // one tile mostly come together, so the last answer is tried first.
    std::size_t ownerOf(int tile)
    {
        if (tile != lastTile_) {
            lastTile_ = tile;
            lastOwner_ = outputs_.size();
            for (std::size_t i = 0; i < outputs_.size() && lastOwner_ == outputs_.size(); ++i)
                if (outputs_[i].tile == tile)
                    lastOwner_ = i;
        }
        return lastOwner_;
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
        std::memcpy(output.staged.data() + output.stagedSize, bytes, size);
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
        char* to = output.staged.data() + output.stagedSize;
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
            write(i, output.staged.data(), output.stagedSize);
        output.stagedSize = 0;
    }

    void write(std::size_t i, const char* bytes, std::size_t size)
    {
        if (i < live_ && std::fwrite(bytes, 1, size, outputs_[i].file.get()) != size)
            live_ = i;
    }

    std::span<TileOutput> outputs_;
    std::size_t live_;
    std::size_t stagingSize_;
    bool crLf_;
    std::uint64_t coordinateLines_ = 0; // coordinate lines handed so far
    int lastTile_ = -2;                 // no tile, not even "outside the grid" (-1)
    std::size_t lastOwner_ = 0;
    std::vector<char> zerosBlock_; // kZerosInBlock lines of zeros as written
    std::size_t zerosSize_;        // one of them
    char kept_[2 * kMaxLineSize + kWord] = {};
    std::vector<char> rewritten_;
};

struct BatchResult {
    std::size_t tilesDone = 0; // tiles handled, from the batch's first
    bool failed = false;
    bool redoOneByOne = false; // a tile file could not be fully written
};

// Writes up to `tiles.size()` tiles together, each into a temporary that is
// renamed over its tile file once complete, then reports them as the walk
// would: "writing: " for each tile up to the first failure, and that
// failure's line. When a file of several cannot be fully written, nothing is
// reported or put in place and the batch is to be redone one tile at a time:
// on a full disk all its files run out of room together, where the walk
// would have completed the first ones.
BatchResult writeBatch(const std::string& folder, bool numbered, const std::string& meshPath,
                       std::span<const int> tiles, std::span<char> buffer,
                       const SplitSettings& settings, std::ostream& console)
{
    const bool crLf = textFilesEndLinesWithCrLf();
    std::vector<TileOutput> outputs(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        outputs[i].tile = tiles[i];
        outputs[i].name = tileFileName(tiles[i] / kTilesPerAxis, tiles[i] % kTilesPerAxis, numbered);
        outputs[i].path = folder + outputs[i].name;
    }

    File mesh(openRegularFile(meshPath));
    if (!mesh) {
        console << "writing: " << outputs[0].path << "\n"
                << "\nCannot open the file: " << meshPath;
        return {0, true};
    }

    // Prepared in walk order, so a tile file that cannot be replaced ends
    // the batch where it would end the walk.
    std::size_t count = outputs.size();
    std::size_t opened = 0;
    bool createFailed = false;
    for (; opened < count; ++opened) {
        if (!mayReplace(outputs[opened].path)) {
            createFailed = true;
            break;
        }
        if (createTemporary(folder, outputs[opened]))
            continue;
        if (opened > 0 && (errno == EMFILE || errno == ENFILE)) {
            // The process is out of file handles: the batch ends here and the
            // next one takes up this tile.
            count = opened;
        } else {
            createFailed = true;
        }
        break;
    }

    const auto prepared = std::span<TileOutput>(outputs).first(opened);
    BatchWriter writer(prepared, settings.stagingSize, crLf);
    bool readAll = opened == 0 || readRunsAndCoordinates(mesh.get(), buffer, writer, crLf);
    std::size_t firstUnwritten = writer.finish();

    if (readAll && firstUnwritten < opened && count > 1) {
        removeTemporaries(prepared);
        return {0, false, true};
    }
    for (std::size_t i = 0; i < count; ++i) {
        console << "writing: " << outputs[i].path << "\n";
        bool failed = true;
        if (!readAll && i == 0)
            console << "\nCannot open the file: " << meshPath;
        else if (i == firstUnwritten && i < opened)
            console << "\nCannot write the file: " << outputs[i].path;
        else if (i == opened && createFailed)
            console << "\nCannot open the file: " << outputs[i].path;
        else if (!replaceFile(outputs[i].temporaryPath, outputs[i].path))
            console << "\nCannot open the file: " << outputs[i].path;
        else
            failed = false;
        if (failed) {
            // The walk would never have reached the files after this one.
            removeTemporaries(prepared.subspan(std::min(i, opened)));
            return {i, true};
        }
        outputs[i].temporaryPath.clear();
    }
    return {count, false};
}

} // namespace

bool splitMeshByTile(const std::string& folder, bool numbered, std::ostream& console,
                     const SplitSettings& settings)
{
    const std::string meshPath = folder + kMeshName;
    std::vector<char> buffer(std::max<std::size_t>(settings.readBufferSize, 2));

    TileMarks marks;
    {
        File mesh(openRegularFile(meshPath));
        if (!mesh) {
            console << "\nCannot open the file: " << meshPath;
            return false;
        }
        console << "Opening file:" << meshPath << "\n";
        if (!readRunsAndCoordinates(mesh.get(), std::span(buffer), marks)) {
            console << "\nCannot open the file: " << meshPath;
            return false;
        }
    }

    // Tile index u * 512 + v ascending is the walk order: u outer, v inner.
    std::vector<int> tiles;
    for (int tile = 0; tile < kTileCount; ++tile)
        if (marks.occupied[static_cast<std::size_t>(tile)])
            tiles.push_back(tile);

    const std::size_t batchSize = std::max<std::size_t>(settings.batchSize, 1);
    std::size_t oneByOneUntil = 0; // the tiles of a batch that failed, redone one at a time
    for (std::size_t next = 0; next < tiles.size();) {
        std::size_t count = next < oneByOneUntil ? 1 : std::min(batchSize, tiles.size() - next);
        BatchResult result =
            writeBatch(folder, numbered, meshPath, std::span(tiles).subspan(next, count),
                       std::span(buffer), settings, console);
        if (result.redoOneByOne) {
            oneByOneUntil = next + count;
            continue;
        }
        if (result.failed)
            return false;
        next += result.tilesDone;
    }
    return true;
}

} // namespace quarnel::tiles
