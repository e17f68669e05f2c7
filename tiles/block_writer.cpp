#include "tiles/block_writer.h"

#include "tiles/mesh_reader.h"
#include "tiles/scanf_float.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace quarnel::tiles {

namespace {

// The mesh is held and written a window at a time: a multiple of every
// block size a file system uses for sharing, and small enough that the
// memory costs little to set up.
constexpr std::size_t kWindowSize = 256 << 10;
static_assert(kWindowSize % kFingerprintPiece == 0,
              "a window read covers whole pieces, which the pass's check compares");

// Lines of zeros are put together from a stretch of this many.
constexpr std::size_t kZeroLinesInStretch = 1024;

// The least interior of a span, in blocks, that is written once and shared:
// below, a write for each file costs less than sharing.
constexpr std::size_t kLeastSharedBlocks = 64;

// A span's interior when it has none.
constexpr std::uint64_t kNoInterior = UINT64_MAX;

} // namespace

BlockWriter::BlockWriter(std::span<TileOutput> outputs, std::uint64_t meshSize)
    : outputs_(outputs), live_(outputs.size()), meshSize_(meshSize), window_(kWindowSize),
      block_(kWindowSize)
{
    // Every span that reaches into one window: at worst one a line, and one
    // from the window before.
    spans_.reserve(kWindowSize / kZeroLine.size() + 2);
    for (std::size_t line = 0; line < kZeroLinesInStretch; ++line)
        zeros_.insert(zeros_.end(), kZeroLine.begin(), kZeroLine.end());
    for (TileOutput& output : outputs_)
        output.bytes = 0;
}

bool BlockWriter::useBlockSize(std::size_t size)
{
    if (size == 0 || (size & (size - 1)) != 0 || size > kWindowSize)
        return false;
    blockShift_ = 0;
    while ((std::size_t{1} << blockShift_) < size)
        ++blockShift_;
    return true;
}

bool BlockWriter::writeSpans(const MeshReads& mesh, std::span<const CoordinateSpan> spans)
{
    writeInteriors(spans);
    std::size_t next = 0; // the first span that reaches past the windows done
    for (windowAt_ = 0; windowAt_ < meshSize_; windowAt_ += window_.size()) {
        const std::uint64_t windowEnd =
            std::min<std::uint64_t>(windowAt_ + window_.size(), meshSize_);
        while (next < spans.size() && spans[next].end() <= windowAt_)
            ++next;
        spans_.clear();
        for (std::size_t s = next; s < spans.size() && spans[s].at < windowEnd; ++s)
            spans_.push_back(interiorOf(spans[s]));
        filled_ = static_cast<std::size_t>(windowEnd - windowAt_);
        if (!windowNeeded())
            continue; // every file holds the mesh's own bytes here, or has its blocks
        if (!mesh.read(windowAt_, window_.data(), filled_))
            return false;
        for (std::size_t i = 0; i < live_; ++i)
            writeBlocksOf(i);
    }
    windowAt_ = meshSize_;
    filled_ = 0;
    spans_.clear();
    return true;
}

// A span of the plan with its interior: the whole blocks inside it, when
// there are enough of them.
BlockWriter::Span BlockWriter::interiorOf(const CoordinateSpan& span)
{
    const std::uint64_t block = std::uint64_t{1} << blockShift_;
    const std::uint64_t at = (span.at + block - 1) >> blockShift_ << blockShift_;
    const std::uint64_t end = span.end() >> blockShift_ << blockShift_;
    const std::size_t owner = owners_.of(outputs_, span.tile);
    if (end < at + kLeastSharedBlocks * block)
        return {span.at, span.end(), owner, kNoInterior, kNoInterior};
    return {span.at, span.end(), owner, at, end};
}

// The interiors of the spans, each written into the first file that does not
// keep its lines and shared by the other such files; written into a file as
// well where it cannot be shared.
void BlockWriter::writeInteriors(std::span<const CoordinateSpan> spans)
{
    for (const CoordinateSpan& planned : spans) {
        const Span span = interiorOf(planned);
        if (span.interiorAt == kNoInterior)
            continue;
        const std::uint64_t size = span.interiorEnd - span.interiorAt;
        std::size_t source = live_; // the file that has them, once one has
        for (std::size_t i = 0; i < live_; ++i) {
            if (i == span.owner)
                continue;
            if (source < live_ &&
                outputs_[i].file.shareRangeOf(outputs_[source].file, span.interiorAt, size) ==
                    ShareResult::shared)
                continue;
            if (!writeZeros(i, span.interiorAt, span.interiorEnd, span.at)) {
                live_ = i;
                break;
            }
            source = std::min(source, i);
        }
    }
}

// Lines of zeros into file `i` over [from, to) of a span that starts at `spanAt`.
bool BlockWriter::writeZeros(std::size_t i, std::uint64_t from, std::uint64_t to,
                             std::uint64_t spanAt)
{
    for (std::uint64_t at = from; at < to;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, block_.size()));
        putZeros(block_.data(), size, static_cast<std::size_t>((at - spanAt) % kZeroLine.size()));
        if (!outputs_[i].file.writeAt(at, block_.data(), size))
            return false;
        at += size;
    }
    return true;
}

// Whether a file has blocks of the window still to be written.
bool BlockWriter::windowNeeded() const
{
    const std::uint64_t windowEnd = windowAt_ + filled_;
    for (const Span& span : spans_)
        if (std::max(span.at, windowAt_) < std::min(span.interiorAt, windowEnd) ||
            std::max(span.interiorEnd, windowAt_) < std::min(span.end, windowEnd))
            return true;
    return false;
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

void BlockWriter::coordinate(const Pair& pair, std::string_view written, LinePlace place)
{
    // A line of the written form with a CR before its LF is written without
    // it: its tile's line is shorter than the mesh's.
    if (written.size() != kWrittenLineSize || place.size != kZeroLine.size()) {
        keptLayout_ = false;
        return;
    }
    // A line of zeros is the same in every file: nothing to write for it.
    if (!isZeroLine(written)) {
        const std::uint64_t at = windowAt_ + filled_;
        const std::size_t owner = owners_.of(outputs_, tileOf(pair));
        if (!spans_.empty() && spans_.back().end == at && spans_.back().owner == owner)
            spans_.back().end += kZeroLine.size();
        else
            spans_.push_back({at, at + kZeroLine.size(), owner, kNoInterior, kNoInterior});
    }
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
// keeping the span that reaches into the next one (it may grow there).
void BlockWriter::writeWindow()
{
    if (keptLayout_)
        for (std::size_t i = 0; i < live_; ++i)
            writeBlocksOf(i);
    windowAt_ += filled_;
    filled_ = 0;
    const auto past = std::find_if(spans_.begin(), spans_.end(),
                                   [this](const Span& span) { return span.end > windowAt_; });
    spans_.erase(spans_.begin(), past);
}

// The blocks of the window that hold lines file `i` does not keep, written
// in runs of neighbouring blocks.
void BlockWriter::writeBlocksOf(std::size_t i)
{
    const std::uint64_t windowEnd = windowAt_ + filled_;
    bool inRun = false;
    std::size_t runFirst = 0, runEnd = 0, runSpan = 0; // blocks [runFirst, runEnd)
    // Adds the blocks of [from, to) of span `s`, within the window.
    auto add = [&](std::uint64_t from, std::uint64_t to, std::size_t s) {
        from = std::max(from, windowAt_);
        to = std::min(to, windowEnd);
        if (from >= to)
            return;
        const auto first = static_cast<std::size_t>((from - windowAt_) >> blockShift_);
        const auto end = static_cast<std::size_t>(((to - windowAt_ - 1) >> blockShift_) + 1);
        if (inRun && first <= runEnd) {
            runEnd = std::max(runEnd, end);
            return;
        }
        if (inRun)
            writeRun(i, runFirst, runEnd, runSpan);
        inRun = true;
        runFirst = first;
        runEnd = end;
        runSpan = s;
    };
    for (std::size_t s = 0; s < spans_.size(); ++s) {
        const Span& span = spans_[s];
        if (span.owner == i)
            continue;
        // Its interior, where it has one, is written already.
        add(span.at, std::min(span.end, span.interiorAt), s);
        add(std::max(span.at, span.interiorEnd), span.end, s);
    }
    if (inRun)
        writeRun(i, runFirst, runEnd, runSpan);
}

// Blocks [firstBlock, endBlock) of the window as file `i` holds them: the
// mesh's bytes, with zeros over the spans from `firstSpan` on that it does
// not keep. The last block of the mesh ends with the mesh.
void BlockWriter::writeRun(std::size_t i, std::size_t firstBlock, std::size_t endBlock,
                           std::size_t firstSpan)
{
    if (i >= live_)
        return;
    const std::size_t from = firstBlock << blockShift_;
    const std::size_t to = std::min(endBlock << blockShift_, filled_);
    const std::uint64_t runAt = windowAt_ + from, runEnd = windowAt_ + to;
    char* out = block_.data();
    std::uint64_t copied = runAt; // the mesh's bytes up to here are in `out`
    for (std::size_t s = firstSpan; s < spans_.size() && spans_[s].at < runEnd; ++s) {
        const Span& span = spans_[s];
        const std::uint64_t start = std::max(span.at, runAt);
        const std::uint64_t stop = std::min(span.end, runEnd);
        if (span.owner == i || start >= stop)
            continue;
        const auto kept = static_cast<std::size_t>(start - copied);
        std::memcpy(out, window_.data() + (copied - windowAt_), kept);
        out = putZeros(out + kept, static_cast<std::size_t>(stop - start),
                       static_cast<std::size_t>((start - span.at) % kZeroLine.size()));
        copied = stop;
    }
    const auto rest = static_cast<std::size_t>(runEnd - copied);
    std::memcpy(out, window_.data() + (copied - windowAt_), rest);
    if (!outputs_[i].file.writeAt(runAt, block_.data(), to - from))
        live_ = i;
}

// Puts `size` bytes of lines of zeros into `out`, starting `phase` bytes
// into the first line, and answers the end.
char* BlockWriter::putZeros(char* out, std::size_t size, std::size_t phase) const
{
    const std::size_t whole = zeros_.size() - kZeroLine.size(); // whole lines past any phase
    while (size > 0) {
        const std::size_t piece = std::min(size, whole);
        std::memcpy(out, zeros_.data() + phase, piece);
        out += piece;
        size -= piece;
    }
    return out;
}

static_assert(
    TakesFileText<BlockWriter> && TakesPlacedCoordinates<BlockWriter>,
    "the block writer takes runs as they stand in the file, and coordinates with their text and "
    "place");

} // namespace quarnel::tiles
