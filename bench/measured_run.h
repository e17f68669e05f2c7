// A round of a program's benchmark in a process of its own (the benchmark
// again, with --measure): the child times its work inside its process and
// leaves the measure in the folder's "measure.bin", which the parent reads
// back. quarnel-unpack's and quarnel-pack's benchmarks share it.
#pragma once

#include "bench/bench_platform.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quarnel::bench {

struct Measure {
    double seconds = 0;
    double peakMiB = 0;           // the whole process's
    double peakAboveStartMiB = 0; // above where it stood when the run began
    bool ok = false;
};

// The child's side: times `work` (which answers whether it did its work),
// with the process's peak memory, and leaves the measure in `folder`;
// answers the child's exit status.
template <typename Work> int measureHere(const std::filesystem::path& folder, Work work)
{
    startMemoryMeasure();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMiB = peakMiB();
    m.peakAboveStartMiB = peakMiBAboveStart();
    m.ok = ok;
    std::ofstream result(folder / "measure.bin", std::ios::binary);
    result.write(reinterpret_cast<const char*>(&m), sizeof m);
    return result.good() ? 0 : 1;
}

// The parent's side, once the folder holds no outputs of the round before:
// flushes the file system, runs `program` with `arguments` and reads the
// child's measure back (not ok where it failed or left none).
inline Measure measureIn(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder)
{
    flushFileSystem();
    std::filesystem::remove(folder / "measure.bin");
    const int status = runProgram(program, arguments);
    Measure m;
    std::ifstream result(folder / "measure.bin", std::ios::binary);
    if (status != 0 || !result.read(reinterpret_cast<char*>(&m), sizeof m))
        m.ok = false;
    return m;
}

} // namespace quarnel::bench
