// The corners of an OBJ element (`f`, `l`, `p`), read by one grammar for
// every program: what the usual OBJ readers accept.
//
//   corners   corner (blank+ corner)*, then blanks, and a comment or nothing
//   corner    v | v/vt | v/vt/vn | v//vn, each field after the first
//             possibly empty (`1/1/`, `1//`, `1/`): an empty field is absent
//   index     an optional sign, then up to 19 decimal digits; not 0, and
//             within a 64-bit integer; a negative one counts back from the
//             last element defined before the statement
//   blank     space, tab, \v, \f, CR, LF, and a backslash right before a
//             line end (or the statement's end): a line that goes on in
//             the next
//   comment   `#` where a corner or a field may end (`3/3#c`), up to the
//             statement's end
//
// Anything else in a corner (`1/x`, `1/2/3/4`, `0`, `1\2`) refuses the
// element. The cases are held by the table in tests/obj_test.cpp.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quarnel::obj {

// White space between the words of a line, and between corners.
inline bool isBlank(char c)
{
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

// Whether `text[at]` is white space: a blank, or the backslash of a line
// continued on the next (right before a line end, or at the text's end). A
// backslash anywhere else is part of a word (mats\a.mtl).
inline bool isBlankAt(std::string_view text, std::size_t at)
{
    if (text[at] != '\\')
        return isBlank(text[at]);
    const std::size_t next = at + 1;
    return next == text.size() || text[next] == '\n' ||
           (text[next] == '\r' && (next + 1 == text.size() || text[next + 1] == '\n'));
}

// A corner of an element, its indices as the statement gives them (0: absent).
struct Corner {
    std::int64_t v = 0;
    std::int64_t vt = 0;
    std::int64_t vn = 0;
};

// Reads the corner at `at` (a non-blank, not `#`) of a text that starts at
// `text` and ends at `end`; answers where its fields stop (a blank, `#`, a
// backslash or `end` when the corner is well formed: the caller tells a
// continuation from a stray backslash), or null for an index that is not
// one. Nothing outside [text, end) is read.
const char* readCorner(const char* text, const char* at, const char* end, Corner& corner);

// Reads the corners of the element statement `text` from `at` (after its
// keyword) into `corners`, moving `at` past them (to the comment, if any);
// false when a corner is not in the grammar.
bool readCorners(std::string_view text, std::size_t& at, std::vector<Corner>& corners);

} // namespace quarnel::obj
