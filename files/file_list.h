// The module-wide list of path texts that listFiles and selectFiles fill and
// getFile reads back. Entries are kept byte for byte, in the order appended.
#pragma once

#include <cstddef>
#include <string>

namespace quarnel {

void fileListClear();
void fileListAppend(std::string path);
std::size_t fileListCount();
// The entry at `index`, which must be below fileListCount().
const std::string& fileListEntry(std::size_t index);

} // namespace quarnel
