// The mesh's lines as quarnel-pack's passes read them: by the programs' one
// reader of OBJ text (obj/lines.h), and what each line is by its keyword.
#pragma once

#include "obj/lines.h"

#include <string_view>

namespace quarnel::pack {

using obj::lineEnd;
using obj::LineReader;
using obj::trimmed;
using obj::withoutLineEnd;
using obj::Words;

// What a line is, by its keyword: vt, f (l, p), usemtl, mtllib or another,
// the usual ones told without a call; `words` moved past the keyword for
// the first four.
enum class Keyword { coordinate, element, material, library, other };
Keyword lineKeyword(std::string_view line, Words& words);

} // namespace quarnel::pack
