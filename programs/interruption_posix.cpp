/*
 * Notes the latest of three signals in one variable, which the program polls between steps and
 * from which it derives the name and exit status.
 */
#include "programs/interruption.h"

#include <csignal>

namespace quarnel::programs {

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void onSignal(int signal)
{
    caught = signal;
}

bool catching = false;

} // namespace

void catchInterruptions()
{
    catching = true;
    // Zeroed flags leave SA_RESTART out, so a signal can make a blocking system call return early
    // with EINTR.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool catchingInterruptions()
{
    return catching;
}

bool interrupted()
{
    return caught != 0;
}

std::string interruptionName()
{
    switch (caught) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(caught);
    }
}

int interruptedStatus()
{
    // SIGTERM is 15, so its status is 143.
    return 128 + caught;
}

void interruptionHandled() {}

} // namespace quarnel::programs
