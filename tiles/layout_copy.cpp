/*
 * Puts file text and coordinate lines, in the order they arrive, at consecutive offsets of the
 * file through one staging buffer. A failure clears ok_ for good, and later writes are then
 * skipped while the offsets still advance. finish must come last, since it writes what is still
 * staged.
 */
#include "tiles/layout_copy.h"

#include "tiles/scanf_float.h"

#include <cstring>

namespace quarnel::tiles {

namespace {

// Lines go out in writes of this many bytes; longer runs go straight out.
constexpr std::size_t kStagingSize = 1 << 20;

} // namespace

LayoutCopyWriter::LayoutCopyWriter(HeldFile& file, std::uint64_t at)
    : file_(file), staged_(std::make_unique_for_overwrite<char[]>(kStagingSize)), at_(at)
{
}

void LayoutCopyWriter::copyFileText(const char* bytes, std::size_t size, bool unchanged)
{
    // The layout holds only where no line end is translated.
    ok_ = ok_ && unchanged;
    put(bytes, size);
}

void LayoutCopyWriter::coordinate(const Pair& pair, std::string_view written)
{
    char line[kMaxLineSize];
    std::size_t size = kZeroLine.size();
    if (tileOf(pair) >= 0)
        size = keptCoordinateLine(pair, written, line);
    else
        std::memcpy(line, kZeroLine.data(), size);
    // A line of another size would shift every byte after it, and the layout would no longer be
    // shared.
    ok_ = ok_ && size == kZeroLine.size();
    put(line, size);
}

bool LayoutCopyWriter::finish()
{
    flush();
    return ok_;
}

void LayoutCopyWriter::put(const char* bytes, std::size_t size)
{
    // The staged bytes go out first, so that at_ is this run's own offset.
    if (size >= kStagingSize / 2) {
        flush();
        ok_ = ok_ && file_.writeAt(at_, bytes, size);
        at_ += size;
        return;
    }
    if (stagedSize_ + size > kStagingSize)
        flush();
    std::memcpy(staged_.get() + stagedSize_, bytes, size);
    stagedSize_ += size;
}

void LayoutCopyWriter::flush()
{
    if (stagedSize_ > 0)
        ok_ = ok_ && file_.writeAt(at_, staged_.get(), stagedSize_);
    at_ += stagedSize_;
    stagedSize_ = 0;
}

} // namespace quarnel::tiles
