#include "tiles/block_writer.h"

#include "tiles/mesh_reader.h"
#include "tiles/scanf_float.h"

#include <algorithm>
#include <cstring>

namespace quarnel::tiles {

namespace {

// The mesh is held and written a window at a time: a multiple of every
// block size a file system uses for sharing.
constexpr std::size_t kWindowSize = 1 << 20;

} // namespace

BlockWriter::BlockWriter(std::span<TileOutput> outputs, std::uint64_t meshSize)
    : outputs_(outputs), live_(outputs.size()), meshSize_(meshSize), window_(kWindowSize),
      block_(kWindowSize)
{
    // Every line that reaches into one window: those starting in it, and
    // one from the window before.
    lines_.reserve(kWindowSize / kZeroLine.size() + 2);
    for (TileOutput& output : outputs_)
        output.bytes = 0;
}

bool BlockWriter::useBlockSize(std::size_t size)
{
    if (size == 0 || kWindowSize % size != 0)
        return false;
    blockSize_ = size;
    return true;
}

void BlockWriter::keepFirst(std::size_t count)
{
    outputs_ = outputs_.first(count);
    live_ = std::min(live_, count);
}

void BlockWriter::failAt(std::size_t i)
{
    live_ = std::min(live_, i);
}

void BlockWriter::copyFileText(const char* bytes, std::size_t size, bool unchanged)
{
    keptLayout_ = keptLayout_ && unchanged;
    append(bytes, size);
}

void BlockWriter::coordinate(const Pair& pair, std::string_view written)
{
    if (written.size() != kWrittenLineSize) {
        keptLayout_ = false;
        return;
    }
    // A line of zeros is the same in every file: nothing to write for it.
    if (written != kZeroLine.substr(0, kWrittenLineSize))
        lines_.push_back({windowAt_ + filled_, owners_.of(outputs_, tileOf(pair))});
    append(written.data(), written.size());
    append("\n", 1);
}

std::size_t BlockWriter::finish()
{
    if (filled_ > 0)
        writeWindow();
    if (windowAt_ != meshSize_)
        keptLayout_ = false;
    for (std::size_t i = 0; i < live_; ++i)
        outputs_[i].bytes = meshSize_;
    return live_;
}

void BlockWriter::append(const char* bytes, std::size_t size)
{
    while (size > 0) {
        const std::size_t piece = std::min(size, window_.size() - filled_);
        std::memcpy(window_.data() + filled_, bytes, piece);
        filled_ += piece;
        bytes += piece;
        size -= piece;
        if (filled_ == window_.size())
            writeWindow();
    }
}

// Writes each file's blocks of the window, then moves the window on,
// keeping the line that reaches into the next one.
void BlockWriter::writeWindow()
{
    if (keptLayout_)
        for (std::size_t i = 0; i < live_; ++i)
            writeBlocksOf(i);
    windowAt_ += filled_;
    filled_ = 0;
    const auto past = std::find_if(lines_.begin(), lines_.end(), [this](const Line& line) {
        return line.at + kZeroLine.size() > windowAt_;
    });
    lines_.erase(lines_.begin(), past);
}

// The blocks of the window that hold a line file `i` does not keep, written
// in runs of neighbouring blocks.
void BlockWriter::writeBlocksOf(std::size_t i)
{
    const std::uint64_t windowEnd = windowAt_ + filled_;
    bool inRun = false;
    std::size_t runFirst = 0, runEnd = 0, runLine = 0; // blocks [runFirst, runEnd)
    for (std::size_t l = 0; l < lines_.size(); ++l) {
        const Line& line = lines_[l];
        if (line.owner == i)
            continue;
        const std::uint64_t from = std::max(line.at, windowAt_);
        const std::uint64_t to = std::min(line.at + kZeroLine.size(), windowEnd);
        const auto first = static_cast<std::size_t>((from - windowAt_) / blockSize_);
        const auto end = static_cast<std::size_t>((to - windowAt_ - 1) / blockSize_ + 1);
        if (inRun && first <= runEnd) {
            runEnd = std::max(runEnd, end);
            continue;
        }
        if (inRun)
            writeRun(i, runFirst, runEnd, runLine);
        inRun = true;
        runFirst = first;
        runEnd = end;
        runLine = l;
    }
    if (inRun)
        writeRun(i, runFirst, runEnd, runLine);
}

// Blocks [firstBlock, endBlock) of the window as file `i` holds them: the
// mesh's bytes with zeros over the lines from `firstLine` on that it does not
// keep. The last block of the mesh ends with the mesh.
void BlockWriter::writeRun(std::size_t i, std::size_t firstBlock, std::size_t endBlock,
                           std::size_t firstLine)
{
    if (i >= live_)
        return;
    const std::size_t from = firstBlock * blockSize_;
    const std::size_t to = std::min(endBlock * blockSize_, filled_);
    std::memcpy(block_.data(), window_.data() + from, to - from);
    const std::uint64_t runAt = windowAt_ + from, runEnd = windowAt_ + to;
    for (std::size_t l = firstLine; l < lines_.size() && lines_[l].at < runEnd; ++l) {
        const Line& line = lines_[l];
        const std::uint64_t start = std::max(line.at, runAt);
        const std::uint64_t end = std::min(line.at + kZeroLine.size(), runEnd);
        if (line.owner != i && start < end)
            std::memcpy(block_.data() + (start - runAt), kZeroLine.data() + (start - line.at),
                        static_cast<std::size_t>(end - start));
    }
    if (!outputs_[i].file.writeAt(runAt, block_.data(), to - from))
        live_ = i;
}

static_assert(TakesFileText<BlockWriter> && TakesWrittenCoordinates<BlockWriter>,
              "the block writer takes runs as they stand in the file, and coordinates with their text");

} // namespace quarnel::tiles
