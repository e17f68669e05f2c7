// Where a file's bytes lie: in blocks it shares with other files (on file
// systems that copy a block only once it is written) or in blocks of its
// own. What the tests and the benchmark measure a split's room by.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel::reference {

struct FileBlocks {
    std::uint64_t shared = 0; // bytes in blocks shared with another file
    std::uint64_t own = 0;    // bytes in blocks of its own
};

// The blocks of the file at `path`, written back first so that none is still
// waiting for its place; all its own where the system does not tell (and
// nothing when the file cannot be opened).
FileBlocks blocksOf(const std::string& path);

} // namespace quarnel::reference
