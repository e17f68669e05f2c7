// A program stopped from outside: Ctrl-C or a farm's SIGTERM (SIGHUP, and on
// Windows Ctrl-Break or the console closing). The program, never the
// library, catches these; its work stops at the next step, so that its
// temporaries go and every output keeps its old or its new content. One
// file per platform.
#pragma once

#include <string>

namespace quarnel::programs {

// From here on, the interruptions are caught instead of ending the program.
void catchInterruptions();

// Whether catchInterruptions was called, and whether one was caught since.
bool catchingInterruptions();
bool interrupted();

// What it was, for the messages and the manifest ("SIGINT").
std::string interruptionName();

// Why the run failed, for its message and manifest: "interrupted by SIGINT".
inline std::string interruptionReason()
{
    return "interrupted by " + interruptionName();
}

// The exit status after it, as the system's shells give it: 128 + the
// signal's number on POSIX, STATUS_CONTROL_C_EXIT on Windows.
int interruptedStatus();

// Tells a waiting console-close handler that the program has cleaned up.
void interruptionHandled();

// Thrown at a program's next step once an interruption is caught, to stop
// its work: the writers remove their temporaries on the way out, as for any
// failure.
struct Interrupted {};

inline void stopIfInterrupted()
{
    if (interrupted())
        throw Interrupted{};
}

} // namespace quarnel::programs
