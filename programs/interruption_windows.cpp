#include "programs/interruption.h"

#include <windows.h>

#include <atomic>

namespace quarnel::programs {

namespace {

std::atomic<DWORD> caught{0};
std::atomic<bool> caughtAny{false};
HANDLE cleanedUp = nullptr;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break are handled by saying
// so; when the console closes, the system ends the process once this
// returns, so it waits (the system allows about 5 s) for the cleanup.
BOOL WINAPI onControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    caught = event;
    caughtAny = true;
    if (event == CTRL_CLOSE_EVENT && cleanedUp != nullptr)
        WaitForSingleObject(cleanedUp, 4000);
    return TRUE;
}

bool catching = false;

} // namespace

void catchInterruptions()
{
    catching = true;
    cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onControl, TRUE);
}

bool catchingInterruptions()
{
    return catching;
}

bool interrupted()
{
    return caughtAny;
}

std::string interruptionName()
{
    switch (caught) {
    case CTRL_C_EVENT:
        return "Ctrl-C";
    case CTRL_BREAK_EVENT:
        return "Ctrl-Break";
    default:
        return "the console closing";
    }
}

int interruptedStatus()
{
    return static_cast<int>(STATUS_CONTROL_C_EXIT);
}

void interruptionHandled()
{
    if (cleanedUp != nullptr)
        SetEvent(cleanedUp);
}

} // namespace quarnel::programs
