#include "tiles/text_mode.h"

#include <cstring>

namespace quarnel::tiles {

namespace {

// Removes in place each CR that is directly followed by LF within the first
// `size` bytes of `bytes`; answers the new size.
std::size_t dropCrBeforeLf(char* bytes, std::size_t size)
{
    char* const end = bytes + size;
    auto* cr = static_cast<char*>(std::memchr(bytes, '\r', size));
    if (!cr)
        return size;
    char* to = cr;
    // Each step moves the span from one CR up to the next one.
    for (char* from = cr; from < end;) {
        if (from + 1 < end && from[1] == '\n')
            ++from;
        auto* next = static_cast<char*>(std::memchr(from + 1, '\r', end - (from + 1)));
        if (!next)
            next = end;
        std::memmove(to, from, static_cast<std::size_t>(next - from));
        to += next - from;
        from = next;
    }
    return static_cast<std::size_t>(to - bytes);
}

} // namespace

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
            return count;
        }
        count += got;
        if (!crLf_)
            return count;
        count = dropCrBeforeLf(out, count);
        if (out[count - 1] == '\r') {
            heldCr_ = true;
            --count;
        }
        if (count > 0)
            return count;
    }
}

std::size_t toTextModeFile(const char* text, std::size_t size, char* out, bool crLf)
{
    if (!crLf) {
        std::memcpy(out, text, size);
        return size;
    }
    const char* const end = text + size;
    char* to = out;
    for (const char* from = text; from < end;) {
        auto* lf = static_cast<const char*>(std::memchr(from, '\n', end - from));
        std::size_t plain = static_cast<std::size_t>((lf ? lf : end) - from);
        std::memcpy(to, from, plain);
        to += plain;
        from += plain;
        if (lf) {
            *to++ = '\r';
            *to++ = '\n';
            ++from;
        }
    }
    return static_cast<std::size_t>(to - out);
}

} // namespace quarnel::tiles
