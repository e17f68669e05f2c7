// What the benchmark needs from the platform: running a measure in a
// process of its own, and the peak resident memory of a process above where
// it stood when the measure began. Each platform has its own file.
#pragma once

#include <string>
#include <vector>

namespace quarnel::bench {

// Takes the current resident memory as the start, and as the peak so far
// where the platform can reset it.
void startMemoryMeasure();

// The peak resident memory since startMemoryMeasure, above the start, in MiB.
double peakMiBAboveStart();

// The peak resident memory of the whole process, in MiB.
double peakMiB();

// Runs `program` with `arguments` (no blanks in them) and waits for it;
// answers its exit status, or -1 when it could not be run.
int runProgram(const std::string& program, const std::vector<std::string>& arguments);

// Copies the file `from` to `to` once, as the platform's own copy does:
// the figure a pass over a mesh is held against. Answers whether it copied.
bool copyAsThePlatformDoes(const std::string& from, const std::string& to);
// What copyAsThePlatformDoes runs, for the benchmark's output.
const char* platformCopyName();

// Writes what the system holds back to storage, so that one run's writes do
// not land in the next one's time.
void flushFileSystem();

} // namespace quarnel::bench
