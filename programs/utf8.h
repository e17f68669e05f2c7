// Texts from the mesh and the command line as the programs write them: JSON
// and SVG are UTF-8 by definition, while a path or an index in a mesh is
// whatever bytes it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel::programs {

// The length of the well-formed UTF-8 character at the start of `text`;
// 0 when it does not start with one (or is empty).
std::size_t characterSize(std::string_view text);

// The text with each byte that does not belong to a well-formed UTF-8
// character replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// The text shortened to at most `most` bytes, at the start of a character
// (never inside one), with "..." after it when it was shortened.
std::string shortened(std::string_view text, std::size_t most);

} // namespace quarnel::programs
