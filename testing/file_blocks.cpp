/*
 * Counts the device bytes that one list of files takes and another does not: each list becomes
 * sorted, disjoint ranges, and a single sweep subtracts the second from the first.
 */
#include "testing/file_blocks.h"

#include <algorithm>

namespace quarnel::reference {

namespace {

// The ranges of `paths`, sorted and merged.
std::vector<DeviceRange> mergedRanges(const std::vector<std::string>& paths)
{
    std::vector<DeviceRange> all;
    for (const std::string& path : paths) {
        const std::vector<DeviceRange> ranges = deviceRangesOf(path);
        all.insert(all.end(), ranges.begin(), ranges.end());
    }
    std::sort(all.begin(), all.end(),
              [](const DeviceRange& a, const DeviceRange& b) { return a.start < b.start; });
    std::vector<DeviceRange> merged;
    for (const DeviceRange& range : all) {
        // Touching ranges join too: [0,4) and [4,8) become [0,8). The max keeps the longer end
        // when one range lies inside another.
        if (!merged.empty() && range.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

} // namespace

std::uint64_t roomTaken(const std::vector<std::string>& paths,
                        const std::vector<std::string>& others)
{
    const std::vector<DeviceRange> taken = mergedRanges(paths), besides = mergedRanges(others);
    std::uint64_t room = 0;
    std::size_t b = 0;
    for (const DeviceRange& range : taken) {
        std::uint64_t at = range.start;
        for (; b < besides.size() && besides[b].start < range.end; ++b) {
            if (besides[b].end <= at)
                continue;
            room += std::max(besides[b].start, at) - at;
            at = std::max(at, besides[b].end);
            // b stays on a range that reaches past this one, as it may also cover part of the
            // next: [0,10) and [20,30) less [5,25) leave 5 + 5.
            if (besides[b].end > range.end)
                break;
        }
        // `at` may lie past the end, where the unsigned difference would wrap.
        room += range.end > at ? range.end - at : 0;
    }
    return room;
}

} // namespace quarnel::reference
