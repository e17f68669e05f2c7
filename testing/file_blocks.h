// Where a file's bytes lie: in blocks it shares with other files (on file
// systems that copy a block only once it is written) or in blocks of its
// own. What the tests and the benchmark measure a split's room by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::reference {

struct FileBlocks {
    std::uint64_t shared = 0; // bytes in blocks shared with another file
    std::uint64_t own = 0;    // bytes in blocks of its own
};

// The blocks of the file at `path`, written back first so that none is still
// waiting for its place; all its own where the system does not tell (and
// nothing when the file cannot be opened).
FileBlocks blocksOf(const std::string& path);

// Where on the device the blocks of the file at `path` lie, as [start, end)
// byte ranges; empty where the system does not tell.
struct DeviceRange {
    std::uint64_t start;
    std::uint64_t end;
};
std::vector<DeviceRange> deviceRangesOf(const std::string& path);

// The bytes of the device that the files of `paths` take and those of
// `others` do not: what writing them took, each block counted once.
std::uint64_t roomTaken(const std::vector<std::string>& paths,
                        const std::vector<std::string>& others);

} // namespace quarnel::reference
