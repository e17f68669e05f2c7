#include "tiles/text_mode.h"

#include "tiles/find_byte.h"

#include <cstring>

namespace quarnel::tiles {

std::size_t TextModeReader::read(char* out, std::size_t size)
{
    for (;;) {
        std::size_t count = 0;
        if (heldCr_) {
            out[count++] = '\r';
            heldCr_ = false;
        }
        std::size_t got = std::fread(out + count, 1, size - count, file_);
        if (got == 0) {
            failed_ = std::ferror(file_) != 0;
            return count; // a CR at the very end of the file stays
        }
        count += got;
        if (crLf_ && out[count - 1] == '\r') {
            heldCr_ = true;
            --count;
        }
        if (count > 0)
            return count;
    }
}

std::size_t textFromFile(char* bytes, std::size_t size, bool crLf)
{
    char* const end = bytes + size;
    char* cr = crLf ? findByte(bytes, end, '\r') : end;
    if (cr == end)
        return size;
    char* to = cr;
    // Each step moves the stretch from one CR up to the next one.
    for (char* from = cr; from < end;) {
        if (from + 1 < end && from[1] == '\n')
            ++from;
        char* next = findByte(from + 1, end, '\r');
        std::memmove(to, from, static_cast<std::size_t>(next - from));
        to += next - from;
        from = next;
    }
    return static_cast<std::size_t>(to - bytes);
}

namespace detail {

// Each block is stored whole and kept up to its first LF: a call of the C
// runtime's memcpy per line (the one the Windows build runs on goes a byte
// at a time) cost more than the rest together. `out` has room for twice the
// bytes, so a whole block always fits.
std::size_t crBeforeLfByBlocks(const char* from, const char* to, char* out, bool crBefore,
                               bool always)
{
    const char* const start = from;
    const detail::Bytes16 lfs = detail::splat16('\n');
    char* at = out;
    for (;;) {
        if (to - from >= 16) {
            const detail::Bytes16 block = detail::load16(from);
            std::memcpy(at, &block, sizeof block);
            const int plain = detail::firstMatch(block == lfs);
            from += plain;
            at += plain;
            if (plain == 16)
                continue;
        } else {
            const char* lf = findByte(from, to, '\n');
            std::memcpy(at, from, static_cast<std::size_t>(lf - from));
            at += lf - from;
            from = lf;
            if (lf == to)
                break;
        }
        // `from` is at an LF.
        const bool hasCr = from > start ? from[-1] == '\r' : crBefore;
        if (always || !hasCr)
            *at++ = '\r';
        *at++ = '\n';
        ++from;
    }
    return static_cast<std::size_t>(at - out);
}

} // namespace detail

namespace {

std::size_t withCrBeforeLf(const char* from, const char* to, char* out, bool crBefore, bool always)
{
    return detail::shufflesBytes() ? detail::crBeforeLfByShuffles(from, to, out, crBefore, always)
                                   : detail::crBeforeLfByBlocks(from, to, out, crBefore, always);
}

} // namespace

std::size_t textToFile(const char* text, std::size_t size, char* out, bool crLf)
{
    if (!crLf) {
        std::memcpy(out, text, size);
        return size;
    }
    return withCrBeforeLf(text, text + size, out, false, true);
}

bool writesBackUnchanged(const char* bytes, std::size_t size, bool crLf)
{
    return !crLf || findLfWithoutCr(bytes, bytes + size) == bytes + size;
}

std::size_t rewriteForFile(const char* bytes, std::size_t size, char* out, bool crBefore)
{
    return withCrBeforeLf(bytes, bytes + size, out, crBefore, false);
}

} // namespace quarnel::tiles
