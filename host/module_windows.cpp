/*
 * Implements module loading on the Win32 API: the handle from openModule serves each
 * findEntryPoint lookup and ends with closeModule, after which addresses found through it must not
 * be called.
 */
#include "host/module.h"

#include <windows.h>

#include <vector>

namespace quarnel::host {

std::string moduleFileName()
{
    return "Quarnel64.dll";
}

std::string executableDirectory()
{
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return ".\\";
        // A result equal to the buffer size means the path was cut: 260 for 260 bytes leads to a
        // retry with 520.
        if (length < path.size()) {
            std::string exe(path.data(), length);
            return exe.substr(0, exe.find_last_of("\\/") + 1);
        }
        path.resize(path.size() * 2);
    }
}

void* openModule(const std::string& path, std::string& error)
{
    // No error boxes: a missing module is reported, not shown in a window.
    UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    // Read before the error mode is restored, since a later API call may overwrite the code.
    DWORD code = GetLastError();
    SetErrorMode(previousMode);
    if (!module) {
        char* message = nullptr;
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
        error = message ? message : "error " + std::to_string(code);
        // FormatMessageA allocated this text, and error already holds its own copy.
        LocalFree(message);
        // System messages end in CR LF, which would break the caller's one-line report.
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r'))
            error.pop_back();
    }
    return module;
}

void* findEntryPoint(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeModule(void* module)
{
    FreeLibrary(static_cast<HMODULE>(module));
}

} // namespace quarnel::host
