/*
 * Cuts a file into byte ranges that meet end to end, and runs numbered pieces of work on a pool of
 * threads. The workers draw their numbers from one shared counter, so a slow piece holds up only
 * its own thread, while the calling thread just waits.
 */
#include "pack/parts.h"

#include "pack/mesh_lines.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quarnel::pack {

namespace {

constexpr unsigned kMostThreads = 8;

} // namespace

std::vector<Part> partsOf(std::FILE* file, std::uint64_t size, unsigned threads,
                          std::uint64_t least)
{
    // With 8 threads and 320 MiB a part is 10 MiB and one byte; threads must not be 0, as it
    // divides here.
    const std::uint64_t wanted = std::max<std::uint64_t>(least, size / (4 * threads) + 1);
    std::vector<Part> parts;
    // An empty file still gets one part, 0 to 0.
    for (std::uint64_t begin = 0; begin < size || parts.empty();) {
        const std::uint64_t end =
            size - begin <= wanted ? size : partStart(file, begin + wanted, size);
        parts.push_back({begin, end});
        begin = end;
    }
    return parts;
}

void runParts(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
              const std::function<void()>& wait)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    const std::size_t started = std::min<std::size_t>(std::max(threads, 1u), count);
    std::size_t running = started; // under `mutex`
    auto worker = [&] {
        // work must not throw: an exception that leaves a thread's function ends the process.
        for (std::size_t i; !stop && (i = next++) < count;)
            work(i);
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        ended.notify_all();
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < started; ++t)
        pool.emplace_back(worker);
    std::exception_ptr thrown;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            ended.wait_for(lock, std::chrono::milliseconds(50));
            if (thrown || running == 0)
                continue;
            // Unlocked during wait(), so that workers that end meanwhile can count themselves out.
            lock.unlock();
            try {
                wait();
            } catch (...) {
                thrown = std::current_exception();
                stop = true;
            }
            lock.lock();
        }
    }
    for (std::thread& thread : pool)
        thread.join();
    if (thrown)
        std::rethrow_exception(thrown);
}

unsigned defaultThreads()
{
    // The library answers 0 when it cannot tell, which becomes 1.
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

} // namespace quarnel::pack
