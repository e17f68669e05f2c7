// The mesh read in parts on threads of their own, so that a pass over it
// takes the time of one part a thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace quarnel::pack {

struct Part {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// The usual least size of a part.
inline constexpr std::uint64_t kLeastPart = 4 << 20;

// The parts of a file of `size` bytes for `threads` threads: four a thread,
// each of `least` bytes or more, each starting after a line end that ends
// its line.
std::vector<Part> partsOf(std::FILE* file, std::uint64_t size, unsigned threads,
                          std::uint64_t least = kLeastPart);

// Runs work(i) for each part i on `threads` threads, calling wait() on this
// thread about every 50 ms until all are done. An exception thrown by
// wait() leaves the parts not begun undone and is thrown again once those
// begun have ended.
void runParts(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
              const std::function<void()>& wait);

// The threads when none are asked for: one a processor, at most 8.
unsigned defaultThreads();

} // namespace quarnel::pack
