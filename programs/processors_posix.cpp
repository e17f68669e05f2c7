#include "programs/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace quarnel::programs {

unsigned processorsToRunOn()
{
    // The processors this process may run on (taskset, a batch system's
    // cores), not all the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

unsigned defaultThreads()
{
    return std::clamp(processorsToRunOn(), 1u, kMostThreads);
}

} // namespace quarnel::programs
