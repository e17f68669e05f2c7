// The figure each benchmark prints of its runs.
#pragma once

#include <algorithm>
#include <vector>

namespace quarnel::bench {

// The middle value (the upper one of an even count), which one slow run
// among several does not move.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace quarnel::bench
