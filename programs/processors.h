// How many threads a program's passes take: the processors the process may
// run on (those of its affinity, which a user or a batch system may have
// narrowed; the machine's where the system does not tell), at most
// kMostThreads. Each platform has its own file for the processors.
#pragma once

namespace quarnel::programs {

unsigned processorsToRunOn();

// The most threads taken when none are asked for.
inline constexpr unsigned kMostThreads = 8;

// The threads when none are asked for: one a processor to run on, 1 to
// kMostThreads.
unsigned defaultThreads();

} // namespace quarnel::programs
