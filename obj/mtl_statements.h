// An MTL file as the programs read it: its statements one at a time, read as
// a mesh is (obj/lines.h: lines of any length, continued lines, the
// platform's text mode), and what a map statement names.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace quarnel::obj {

// Hands each statement of the MTL `file` to `statement`, without its line
// end and the blanks around it (empty lines too, as empty); false on a read
// error. Only the statement being handed out is held.
bool forEachStatement(std::FILE* file, const std::function<void(std::string_view)>& statement);

// `text` with its ASCII letters in lower case, as an MTL's keywords and
// options compare in any case.
std::string lowered(std::string_view text);

// Whether a statement keyword names a map file (map_*, bump, disp, decal,
// refl, norm), in any case.
bool isMapKeyword(std::string_view keyword);

// Splits a map statement into what comes before its file name (keyword and
// options, as written) and the file name; false when it names no file.
bool splitMapStatement(std::string_view statement, std::string_view& before,
                       std::string_view& file);

} // namespace quarnel::obj
