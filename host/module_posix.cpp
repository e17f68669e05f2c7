#include "host/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace quarnel::host {

std::string moduleFileName()
{
    return "Quarnel64.so";
}

std::string executableDirectory()
{
    std::vector<char> path(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return "./";
        if (static_cast<size_t>(length) < path.size()) {
            std::string exe(path.data(), static_cast<size_t>(length));
            return exe.substr(0, exe.rfind('/') + 1);
        }
        path.resize(path.size() * 2);
    }
}

void* openModule(const std::string& path, std::string& error)
{
    // A path without a slash would make dlopen search the library path; the
    // module to load is the one named, so make it explicit.
    std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        error = reason ? reason : "unknown error";
    }
    return module;
}

void* findEntryPoint(void* module, const char* name)
{
    return dlsym(module, name);
}

void closeModule(void* module)
{
    dlclose(module);
}

} // namespace quarnel::host
