// The module loaded by name from beside the test program, with its entry
// points looked up by name: the way the host application uses it.
#pragma once

#include "quarnel64.h"

#include <string>

namespace quarnel::testing {

class LoadedModule {
  public:
    // Loads `fileName` from the test program's folder (the built module by default).
    explicit LoadedModule(std::string fileName = "");
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // The entry point `name`; fails the test (and answers nullptr) when missing.
    quarnel64_entry_point entry(const char* name) const;

    // Calls `name` with a writable copy of `text`, and `buffer` if given. A
    // missing entry point fails the test and answers NaN, which equals no
    // result an assertion could expect.
    float call(const char* name, const std::string& text = "", double value = 0.0,
               char* buffer = nullptr) const;

    // Unloads the module and loads it again: a fresh module state.
    void reload();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    void* module_ = nullptr;
};

// A new empty folder in the temporary folder, removed with everything in it
// when the object goes. Named after the test and a random part, so test runs
// side by side never share one.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's path, with a trailing separator, as the module's callers pass it.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace quarnel::testing
