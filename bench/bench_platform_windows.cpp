#include "bench/bench_platform.h"

#include <windows.h>

#include <process.h>
#include <psapi.h>

namespace quarnel::bench {

namespace {

PROCESS_MEMORY_COUNTERS counters()
{
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    return memory;
}

SIZE_T startBytes = 0;

} // namespace

// The peak working set cannot be reset, so a measure is only meaningful in a
// process that does nothing larger before it: the benchmark runs each
// measure in a fresh process.
void startMemoryMeasure()
{
    startBytes = counters().WorkingSetSize;
}

double peakMiBAboveStart()
{
    return static_cast<double>(counters().PeakWorkingSetSize - startBytes) / (1024.0 * 1024.0);
}

double peakMiB()
{
    return static_cast<double>(counters().PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// Windows has no cp: its own copy is CopyFile, what the shell's copy runs
// (under Wine, reads and writes of the file). A Linux program that Wine
// starts is not waited for, so a cp cannot be timed from here.
bool copyAsThePlatformDoes(const std::string& from, const std::string& to)
{
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

const char* platformCopyName()
{
    return "CopyFile";
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv{program.c_str()};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return static_cast<int>(_spawnv(_P_WAIT, program.c_str(), argv.data()));
}

// Each run's files are removed before the next, so nothing is held back.
void flushFileSystem() {}

} // namespace quarnel::bench
