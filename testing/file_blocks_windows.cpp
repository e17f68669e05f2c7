#include "testing/file_blocks.h"

#include <filesystem>
#include <system_error>

namespace quarnel::reference {

// The split shares no blocks on Windows: every byte is the file's own.
FileBlocks blocksOf(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return {0, error ? 0 : static_cast<std::uint64_t>(size)};
}

// Not told here (the split shares no blocks on Windows).
std::vector<DeviceRange> deviceRangesOf(const std::string&)
{
    return {};
}

} // namespace quarnel::reference
