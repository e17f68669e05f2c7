// A mesh read in parts by several threads at once, as quarnel-unpack's and
// quarnel-pack's passes read it: the parts, each from one line's start to
// another's, and the running of work on the threads while the calling
// thread keeps the progress line (and an interruption) going. How many
// threads when none are asked for is programs/processors.h's.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace quarnel::programs {

struct PartBounds {
    std::uint64_t begin = 0, end = 0; // in the file
};

// About `count` parts of the mesh's `size` bytes, each but the first
// starting right after an LF that ends a line on every platform (one that
// does not go on in the next). Fewer where no such LF comes; one where the
// mesh cannot be read at the cuts.
std::vector<PartBounds> partsOf(std::FILE* mesh, std::uint64_t size, std::size_t count);

// Calls work(i, stop) for each i below `items`, in no set order, on up to
// `threads` threads of their own; the calling thread calls meanwhile() a few
// times a second till they are done. Once `stop` is set a work should return
// soon: it is set when meanwhile() throws (the threads are joined before
// the exception goes on) or a work throws (that exception is thrown again
// once every thread ended).
void runOnThreads(std::size_t threads, std::size_t items,
                  const std::function<void(std::size_t, const std::atomic<bool>&)>& work,
                  const std::function<void()>& meanwhile);

} // namespace quarnel::programs
