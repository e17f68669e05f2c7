#include "obj/elements.h"

#include "obj/digits.h"

namespace quarnel::obj {

namespace {

// Reads a field at `p` (in a text from `text`, up to `end`): an integer not
// 0, or nothing (no sign and no digit there: `index` 0, `p` answered as it
// is). Answers where it ends, or null for a sign without digits, a 0 or an
// integer too large.
[[gnu::always_inline]] inline const char* readField(const char* text, const char* p,
                                                    const char* end, std::int64_t& index)
{
    const bool signed_ = p < end && (*p == '-' || *p == '+');
    const bool negative = signed_ && *p == '-';
    p += signed_;
    const char* const first = p;
    std::uint64_t value = 0, word = 0;
    int count = 0;
    if (p < end && loadEight(text, p, end, word) && (count = leadingDigits(word, value)) < 8) {
        p += count;
    } else {
        // Eight digits or more, or a short text: one at a time, up to 19.
        value = 0;
        for (unsigned digit; p < end && (digit = static_cast<unsigned>(*p - '0')) < 10; ++p) {
            if (p - first == 19 || value > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10)
                return nullptr;
            value = value * 10 + digit;
        }
    }
    if (p == first) {
        index = 0;
        return signed_ ? nullptr : p;
    }
    if (value == 0)
        return nullptr;
    index = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return p;
}

[[gnu::always_inline]] inline const char* readCornerAt(const char* text, const char* at,
                                                       const char* end, Corner& corner)
{
    if (!(at = readField(text, at, end, corner.v)) || corner.v == 0)
        return nullptr;
    corner.vt = corner.vn = 0;
    if (at == end || *at != '/')
        return at;
    if (!(at = readField(text, at + 1, end, corner.vt)) || at == end || *at != '/')
        return at;
    return readField(text, at + 1, end, corner.vn);
}

} // namespace

const char* readCorner(const char* text, const char* at, const char* end, Corner& corner)
{
    return readCornerAt(text, at, end, corner);
}

// Corners are read by hand, not word by word: a mesh is mostly face lines.
bool readCorners(std::string_view text, std::size_t& at, std::vector<Corner>& corners)
{
    corners.clear();
    const char* const line = text.data();
    const char* const end = line + text.size();
    const char* p = line + at;
    for (;;) {
        while (p < end && isBlankAt(text, static_cast<std::size_t>(p - line)))
            ++p;
        if (p == end || *p == '#') // a comment ends the corners
            break;
        if (!(p = readCornerAt(line, p, end, corners.emplace_back())))
            return false;
        if (p < end && *p != '#' && !isBlankAt(text, static_cast<std::size_t>(p - line)))
            return false;
    }
    at = static_cast<std::size_t>(p - line);
    return true;
}

} // namespace quarnel::obj
