#include "tiles/batch_writer.h"

#include "tiles/tile_files.h"

#include <utility>

namespace quarnel::tiles {

namespace {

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

} // namespace

BatchWriter::BatchWriter(std::span<TileOutput> outputs, std::uint64_t meshSize,
                         std::span<char> buffer, std::size_t stagingSize, bool crLf,
                         std::function<void(std::uint64_t bytesRead)> progress)
    : outputs_(outputs), live_(outputs.size()), files_(outputs.size()), meshSize_(meshSize),
      buffer_(buffer), stagingSize_(std::max<std::size_t>(stagingSize, 4 * kMaxLineSize)),
      crLf_(crLf), progress_(std::move(progress))
{
    // The buffers are left unset rather than zeroed: zeroing would touch
    // every page of them at once, and a new page costs microseconds
    // where the system maps them slowly (a virtual machine, Wine), while
    // most of a staging buffer may never be used. Each has room for a line's
    // last word (appendLine).
    for (Staging& file : files_)
        file.staged = std::make_unique_for_overwrite<char[]>(stagingSize_ + kWord);
    for (TileOutput& output : outputs_)
        output.bytes = 0;
    char zeros[2 * kZeroLine.size()];
    zerosSize_ = textToFile(kZeroLine.data(), kZeroLine.size(), zeros, crLf_);
    zerosBlock_.reserve(kZeroLinesPerWrite * zerosSize_);
    for (std::size_t line = 0; line < kZeroLinesPerWrite; ++line)
        zerosBlock_.insert(zerosBlock_.end(), zeros, zeros + zerosSize_);
    if (crLf_)
        rewritten_ = std::make_unique_for_overwrite<char[]>(2 * kPiece);
}

bool BatchWriter::writeSpans(const MeshReads& mesh, std::span<const CoordinateSpan> spans)
{
    // Where line ends are translated, each piece is read past a sixteenth
    // of the buffer, where the runs that need it are rewritten.
    const std::size_t below =
        crLf_ && buffer_.size() >= 16 * kLeastRoomBelow ? buffer_.size() / 16 : 0;
    rewriteBelow(below > 0 ? buffer_.data() : nullptr);
    std::size_t next = 0; // the first span not wholly handed on
    for (std::uint64_t start = 0; start < meshSize_;) {
        while (next < spans.size() && spans[next].end() <= start)
            ++next;
        std::size_t last = next; // the last span that starts in the piece
        std::uint64_t end = std::min<std::uint64_t>(start + buffer_.size() - below, meshSize_);
        while (last + 1 < spans.size() && spans[last + 1].at < end)
            ++last;
        end = pieceEnd(last < spans.size() ? &spans[last] : nullptr, start, end);
        char* const piece = buffer_.data() + below;
        if (!mesh.read(start, piece, static_cast<std::size_t>(end - start)))
            return false;
        if (crLf_ && end < meshSize_ && end - start > 1 && piece[end - start - 1] == '\r')
            --end;                // its LF comes with the next piece
        std::uint64_t at = start; // handed on up to here
        auto run = [&](std::uint64_t to) {
            if (to > at) {
                const char* bytes = piece + (at - start);
                const auto size = static_cast<std::size_t>(to - at);
                copyFileText(bytes, size, writesBackUnchanged(bytes, size, crLf_));
            }
            at = to;
        };
        for (std::size_t s = next; s < spans.size() && spans[s].at < end; ++s) {
            const CoordinateSpan& span = spans[s];
            run(std::max(span.at, at));
            const std::uint64_t to = std::min(span.end(), end);
            const bool crLfLines = span.lineSize == kWrittenLineSize + 2;
            const char* bytes = piece + (at - start);
            const auto size = static_cast<std::size_t>(to - at);
            if (!crLf_ && crLfLines)
                linesWithoutCr(span.tile, bytes, size, (to - at) / span.lineSize);
            else
                lines(span.tile, bytes, size, (to - at) / span.lineSize, !crLf_ || crLfLines);
            at = to;
        }
        run(end);
        start = end;
        if (start < meshSize_)
            progress_(start);
    }
    return true;
}

std::size_t BatchWriter::finish()
{
    for (std::size_t i = 0; i < live_; ++i) {
        payZeros(i);
        flush(i);
        if (i < live_ && !outputs_[i].file.flush())
            live_ = i;
    }
    return live_;
}

} // namespace quarnel::tiles
