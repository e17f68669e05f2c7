#include "programs/mesh_parts.h"

#include "tiles/tile_files.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quarnel::programs {

namespace {

// Whether an LF after the bytes `a` and `b` ends its line as every platform
// reads it: no backslash right before it, nor before a CR before it. A CR
// before a CR (which text mode may keep before the line end) is passed by.
bool endsLine(char a, char b)
{
    return b == '\r' ? a != '\\' && a != '\r' : b != '\\';
}

// Where the first line that such an LF ends, at or after `from` (at least
// 2), is followed by the next; `size` when no such LF comes.
std::uint64_t lineStartFrom(std::FILE* mesh, std::uint64_t from, std::uint64_t size)
{
    constexpr std::size_t kWindow = 4 * 1024; // nearly always enough: lines are short
    std::vector<char> bytes(kWindow);
    // Each window looks at the two bytes before its first.
    for (std::uint64_t at = from - 2; at + 2 < size; at += kWindow - 2) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size - at));
        if (!tiles::readFileAt(mesh, at, bytes.data(), count))
            return size;
        for (std::size_t i = 2; i < count; ++i)
            if (bytes[i] == '\n' && endsLine(bytes[i - 2], bytes[i - 1]))
                return at + i + 1;
    }
    return size;
}

} // namespace

std::vector<PartBounds> partsOf(std::FILE* mesh, std::uint64_t size, std::size_t count)
{
    std::vector<PartBounds> chunks;
    std::uint64_t begin = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint64_t target = std::max(begin + 2, size / count * i);
        if (target >= size)
            break;
        const std::uint64_t cut = lineStartFrom(mesh, target, size);
        if (cut >= size)
            break;
        chunks.push_back({begin, cut});
        begin = cut;
    }
    chunks.push_back({begin, size});
    return chunks;
}

void runOnThreads(std::size_t threads, std::size_t items,
                  const std::function<void(std::size_t, const std::atomic<bool>&)>& work,
                  const std::function<void()>& meanwhile)
{
    threads = std::max<std::size_t>(1, std::min(threads, items));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = threads;
    std::exception_ptr error;
    auto worker = [&] {
        try {
            for (std::size_t i = 0; !stop && (i = next++) < items;)
                work(i, stop);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!error)
                error = std::current_exception();
            stop = true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        ended.notify_all();
    };
    std::vector<std::thread> pool;
    // However this function is left, the threads are stopped and joined.
    struct Join {
        std::vector<std::thread>& pool;
        std::atomic<bool>& stop;
        ~Join()
        {
            stop = true;
            for (std::thread& thread : pool)
                thread.join();
        }
    } join{pool, stop};
    for (std::size_t i = 0; i < threads; ++i)
        pool.emplace_back(worker);
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
        // wait_for rather than wait: a plain wait needs a newer C++ library
        // than the programs ask of a Linux system.
        ended.wait_for(lock, std::chrono::milliseconds(20));
        lock.unlock();
        meanwhile();
        lock.lock();
    }
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

} // namespace quarnel::programs
