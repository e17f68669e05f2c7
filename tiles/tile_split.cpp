#include "tiles/tile_split.h"

#include "tiles/coordinates.h"
#include "tiles/mesh_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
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

// Opens the mesh in text mode; null when it cannot be opened or cannot be
// read at all (a directory opens for reading on some systems, and only the
// first read fails).
File openMesh(const std::string& path)
{
    File mesh(std::fopen(path.c_str(), "r"));
    if (!mesh)
        return nullptr;
    int first = std::fgetc(mesh.get());
    if (first == EOF) {
        if (std::ferror(mesh.get()))
            return nullptr;
    } else {
        std::ungetc(first, mesh.get());
    }
    return mesh;
}

// The first pass: which tiles the texture coordinates occupy.
struct TileMarks {
    std::vector<unsigned char> occupied = std::vector<unsigned char>(kTileCount);

    void copy(const char*, std::size_t) {}
    void coordinate(const Pair& pair)
    {
        int tile = tileOf(pair);
        if (tile >= 0)
            occupied[static_cast<std::size_t>(tile)] = 1;
    }
};

// One tile file of a batch.
struct TileOutput {
    int tile = -1;
    std::string path;
    File file;
    std::vector<char> staged;
    std::size_t stagedSize = 0;
};

// The second pass for a batch: every tile file gets the same unchanged bytes,
// and each texture-coordinate line either as its own tile's line or as zeros.
// Once a file fails, it and the files after it get nothing more: the walk one
// tile at a time would have stopped there.
class BatchWriter {
  public:
    BatchWriter(std::span<TileOutput> outputs, std::size_t stagingSize)
        : outputs_(outputs), live_(outputs.size()),
          stagingSize_(std::max<std::size_t>(stagingSize, 2 * kMaxLineSize))
    {
        for (TileOutput& output : outputs_) {
            output.staged.resize(stagingSize_);
            output.stagedSize = 0;
        }
    }

    void copy(const char* bytes, std::size_t size)
    {
        bool direct = size >= stagingSize_ / 2;
        for (std::size_t i = 0; i < live_; ++i) {
            if (direct) {
                flush(i);
                write(i, bytes, size);
            } else {
                append(i, bytes, size);
            }
        }
    }

    void coordinate(const Pair& pair)
    {
        static constexpr char kZeros[] = "vt 0.000000 0.000000\n";
        int tile = tileOf(pair);
        char kept[kMaxLineSize];
        std::size_t keptSize = 0;
        for (std::size_t i = 0; i < live_; ++i) {
            if (outputs_[i].tile == tile) {
                if (keptSize == 0)
                    keptSize = formatCoordinateLine(pair, kept);
                append(i, kept, keptSize);
            } else {
                append(i, kZeros, sizeof kZeros - 1);
            }
        }
    }

    // Writes what is staged and closes every file. Answers the index of the
    // first file that could not be fully written, or the number of files.
    std::size_t finish()
    {
        for (std::size_t i = 0; i < live_; ++i)
            flush(i);
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            bool closed = std::fclose(outputs_[i].file.release()) == 0;
            if (!closed && i < live_)
                live_ = i;
        }
        return live_;
    }

  private:
    void append(std::size_t i, const char* bytes, std::size_t size)
    {
        TileOutput& output = outputs_[i];
        if (output.stagedSize + size > output.staged.size())
            flush(i);
        std::memcpy(output.staged.data() + output.stagedSize, bytes, size);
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
};

struct BatchResult {
    std::size_t tilesDone = 0; // tiles handled, from the batch's first
    bool failed = false;
};

// Writes up to `count` tiles from `tiles` together, then reports them as the
// walk one tile at a time would have: "writing: " for each tile up to the
// first failure, and that failure's line.
BatchResult writeBatch(const std::string& folder, bool numbered, const std::string& meshPath,
                       std::span<const int> tiles, std::span<char> buffer,
                       const SplitSettings& settings, std::ostream& console)
{
    std::vector<TileOutput> outputs(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        outputs[i].tile = tiles[i];
        outputs[i].path =
            folder + tileFileName(tiles[i] / kTilesPerAxis, tiles[i] % kTilesPerAxis, numbered);
    }

    File mesh = openMesh(meshPath);
    if (!mesh) {
        console << "writing: " << outputs[0].path << "\n"
                << "\nCannot open the file: " << meshPath;
        return {0, true};
    }

    // Opened in walk order, so a tile file that cannot be created leaves the
    // files after it untouched, as the walk would.
    std::size_t count = outputs.size();
    std::size_t opened = 0;
    bool createFailed = false;
    for (; opened < count; ++opened) {
        errno = 0;
        outputs[opened].file.reset(std::fopen(outputs[opened].path.c_str(), "w+"));
        if (outputs[opened].file)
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

    BatchWriter writer(std::span<TileOutput>(outputs).first(opened), settings.stagingSize);
    bool readAll = opened == 0 || forEachLine(mesh.get(), buffer, writer);
    std::size_t firstUnwritten = writer.finish();

    for (std::size_t i = 0; i < count; ++i) {
        console << "writing: " << outputs[i].path << "\n";
        bool failed = true;
        if (!readAll && i == 0)
            console << "\nCannot open the file: " << meshPath;
        else if (i == firstUnwritten && i < opened)
            console << "\nCannot write the file: " << outputs[i].path;
        else if (i == opened && createFailed)
            console << "\nCannot open the file: " << outputs[i].path;
        else
            failed = false;
        if (failed) {
            // The walk would never have reached the files after this one; they
            // were emptied before the failure was known, so they go rather than
            // stay behind incomplete.
            for (std::size_t later = i + 1; later < opened; ++later)
                std::remove(outputs[later].path.c_str());
            return {i, true};
        }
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
        File mesh = openMesh(meshPath);
        if (!mesh) {
            console << "\nCannot open the file: " << meshPath;
            return false;
        }
        console << "Opening file:" << meshPath << "\n";
        if (!forEachLine(mesh.get(), std::span(buffer), marks)) {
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
    for (std::size_t next = 0; next < tiles.size();) {
        std::size_t count = std::min(batchSize, tiles.size() - next);
        BatchResult result =
            writeBatch(folder, numbered, meshPath, std::span(tiles).subspan(next, count),
                       std::span(buffer), settings, console);
        if (result.failed)
            return false;
        next += result.tilesDone;
    }
    return true;
}

} // namespace quarnel::tiles
