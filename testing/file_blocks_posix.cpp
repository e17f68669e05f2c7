/*
 * Asks the Linux kernel, through the FIEMAP ioctl, which extents a file has. Both public functions
 * open the file read-only and hand forEachExtent a lambda that adds up or collects the extents.
 * They part ways when the ioctl fails: one falls back to the file size, the other drops what it
 * collected.
 */
#include "testing/file_blocks.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace quarnel::reference {

namespace {

// Hands `extent` every extent of `fd`, a batch at a time; false when the
// system does not tell.
template <typename Take> bool forEachExtent(int fd, Take take)
{
    constexpr unsigned kExtents = 512;
    // The fiemap header is followed directly by its extent array, so one allocation holds both.
    std::vector<char> memory(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(memory.data());
    for (std::uint64_t start = 0;;) {
        *map = {};
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = kExtents;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return false;
        if (map->fm_mapped_extents == 0)
            return true;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            take(extent);
            // The next request starts where this extent ends, so a file of more than 512 extents
            // goes on after the first batch.
            start = extent.fe_logical + extent.fe_length;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST)
                return true;
        }
    }
}

} // namespace

FileBlocks blocksOf(const std::string& path)
{
    FileBlocks blocks;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return blocks;
    struct stat status;
    const bool told = forEachExtent(fd, [&](const fiemap_extent& extent) {
        (extent.fe_flags & FIEMAP_EXTENT_SHARED ? blocks.shared : blocks.own) += extent.fe_length;
    });
    // The ioctl can fail after earlier batches were counted, so the whole result is replaced, not
    // added to.
    if (!told && ::fstat(fd, &status) == 0)
        blocks = {0, static_cast<std::uint64_t>(status.st_size)};
    ::close(fd);
    return blocks;
}

std::vector<DeviceRange> deviceRangesOf(const std::string& path)
{
    std::vector<DeviceRange> ranges;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ranges;
    if (!forEachExtent(fd, [&](const fiemap_extent& extent) {
            ranges.push_back({extent.fe_physical, extent.fe_physical + extent.fe_length});
        }))
        ranges.clear();
    ::close(fd);
    return ranges;
}

} // namespace quarnel::reference
