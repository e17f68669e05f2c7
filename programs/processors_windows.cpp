#include "programs/processors.h"

#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

namespace quarnel::programs {

unsigned processorsToRunOn()
{
    // The processors of the process's affinity (start /affinity, a job
    // object), not all the machine has. The mask covers the process's
    // processor group, which is as many as a process runs on unless it asks.
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::bitset<sizeof process * 8>(process).count());
    return std::thread::hardware_concurrency();
}

unsigned defaultThreads()
{
    return std::clamp(processorsToRunOn(), 1u, kMostThreads);
}

} // namespace quarnel::programs
