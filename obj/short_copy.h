// Copying a few bytes without a call. The Windows build runs on a C
// runtime whose memcpy (under Wine) costs more per call than a short line
// takes to copy, and moving a texture coordinate copies five short pieces.
#pragma once

#include <cstddef>
#include <cstring>

namespace quarnel::obj {

// Copies `size` bytes from `from` to `to` (not overlapping): pieces of 16,
// 8, 4 or 1 bytes, each a copy the compiler makes inline.
inline void copyShort(char* to, const char* from, std::size_t size)
{
    if (size >= 16) {
        for (std::size_t at = 0; at + 16 < size; at += 16)
            std::memcpy(to + at, from + at, 16);
        std::memcpy(to + size - 16, from + size - 16, 16); // may cover some bytes again
    } else if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else {
        for (std::size_t i = 0; i < size; ++i)
            to[i] = from[i];
    }
}

} // namespace quarnel::obj
