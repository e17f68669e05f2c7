// The module-wide file list: the ordered path texts that listFiles and
// selectFiles hand to the host script, read back one at a time by getFile.
// Entries are kept byte for byte as their filler produced them.
#pragma once

#include <cstddef>
#include <string>

namespace quarnel {

// Releases every entry; the count becomes 0.
void fileListClear() noexcept;

// Adds `text` at the end.
void fileListAppend(std::string text);

// The number of entries.
std::size_t fileListCount() noexcept;

// A copy of the entry at `index`, or the empty text when there is none.
std::string fileListEntry(std::size_t index);

} // namespace quarnel
