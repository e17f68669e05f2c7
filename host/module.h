// Loading the module by name and looking up its entry points, as the host
// application does. One backend file per platform implements this.
#pragma once

#include <string>

namespace quarnel::host {

// The module's file name on this platform ("Quarnel64.dll", "Quarnel64.so").
std::string moduleFileName();

// The folder of the running executable, with a trailing separator.
std::string executableDirectory();

// Loads the module at `path`; answers nullptr and fills `error` on failure.
void* openModule(const std::string& path, std::string& error);

// The address of the exported function `name`, or nullptr.
void* findEntryPoint(void* module, const char* name);

void closeModule(void* module);

} // namespace quarnel::host
