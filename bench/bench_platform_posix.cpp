/*
 * Reads the process's own memory figures from Linux's /proc and runs other programs with fork and
 * execv. startMemoryMeasure has to come before peakMiBAboveStart in the same process, which keeps
 * the start in a variable.
 */
#include "bench/bench_platform.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace quarnel::bench {

namespace {

// `field` includes the colon; atol skips the blanks after it and stops at the unit, so "VmRSS:
// 2048 kB" gives 2048. Answers -1 when no line begins with it.
long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

long startKiB = 0;

} // namespace

void startMemoryMeasure()
{
    startKiB = statusKilobytes("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5"; // peak := current
}

double peakMiBAboveStart()
{
    // A start of 10240 KiB and a peak of 215040 KiB give 200 MiB.
    return static_cast<double>(statusKilobytes("VmHWM:") - startKiB) / 1024.0;
}

double peakMiB()
{
    return static_cast<double>(statusKilobytes("VmHWM:")) / 1024.0;
}

// cp itself, in a process of its own (on tmpfs it copies with
// copy_file_range, the kernel moving the pages).
bool copyAsThePlatformDoes(const std::string& from, const std::string& to)
{
    return runProgram("/bin/cp", {from, to}) == 0;
}

const char* platformCopyName()
{
    return "cp";
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; _exit leaves the stdio buffers copied from the parent
        // unflushed, so their text is not written twice.
        _exit(127);
    }
    int status = 0;
    // A child ended by a signal has no exit status, so it also gives -1.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void flushFileSystem()
{
    sync();
}

} // namespace quarnel::bench
