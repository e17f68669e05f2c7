/*
 * Sorts mesh lines by their first characters, and compares the whole first word only for the forms
 * this quick test does not settle, such as an indented line.
 */
#include "pack/mesh_lines.h"

#include "obj/elements.h"

namespace quarnel::pack {

Keyword lineKeyword(std::string_view line, Words& words)
{
    auto blankAt = [&](std::size_t at) { return at < line.size() && obj::isBlank(line[at]); };
    switch (line.empty() ? '#' : line[0]) {
    case 'v':
        if (line.size() > 1 && line[1] == 't' && blankAt(2)) {
            words.next();
            return Keyword::coordinate;
        }
        if (blankAt(1) || (line.size() > 1 && line[1] == 'n' && blankAt(2)))
            return Keyword::other;
        // A "vt" with something other than a blank after it, such as a backslash, is left to the
        // word comparison below.
        break;
    case 'f':
        if (blankAt(1)) {
            words.next();
            return Keyword::element;
        }
        break;
    case 'u':
    case 'm':
    case 'l':
    case 'p':
        break;
    default:
        // None of the keywords begins with another letter, but one may still follow a leading
        // blank or backslash.
        if (!obj::isBlank(line[0]) && line[0] != '\\')
            return Keyword::other;
    }
    const std::string_view keyword = words.next();
    return keyword == "vt"                                      ? Keyword::coordinate
           : keyword == "f" || keyword == "l" || keyword == "p" ? Keyword::element
           : keyword == "usemtl"                                ? Keyword::material
           : keyword == "mtllib"                                ? Keyword::library
                                                                : Keyword::other;
}

} // namespace quarnel::pack
