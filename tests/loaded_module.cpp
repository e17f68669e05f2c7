/*
 * Loads the module through the host's own loader, calls its entry points by name and gives tests a
 * folder of their own. The path is built once and reused by reload; call goes through entry, which
 * looks names up in the current handle. A failed load is recorded as a test failure and leaves a
 * null handle, which the other members check for.
 */
#include "loaded_module.h"

#include "host/module.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <limits>
#include <vector>

namespace quarnel::testing {

LoadedModule::LoadedModule(std::string fileName)
    : path_(host::executableDirectory() + (fileName.empty() ? host::moduleFileName() : fileName))
{
    std::string error;
    module_ = host::openModule(path_, error);
    if (!module_)
        ADD_FAILURE() << "cannot load " << path_ << ": " << error;
}

LoadedModule::~LoadedModule()
{
    if (module_)
        host::closeModule(module_);
}

quarnel64_entry_point LoadedModule::entry(const char* name) const
{
    void* address = module_ ? host::findEntryPoint(module_, name) : nullptr;
    if (!address)
        ADD_FAILURE() << path_ << " does not export " << name;
    return reinterpret_cast<quarnel64_entry_point>(address);
}

float LoadedModule::call(const char* name, const std::string& text, double value,
                         char* buffer) const
{
    auto function = entry(name);
    if (!function)
        return std::numeric_limits<float>::quiet_NaN();
    // The entry point takes a mutable char pointer; this copy lives only until the call returns.
    std::vector<char> writable(text.begin(), text.end());
    writable.push_back('\0');
    return function(writable.data(), value, buffer);
}

void LoadedModule::reload()
{
    // Pointers obtained from entry before this point must be looked up again.
    if (module_)
        host::closeModule(module_);
    std::string error;
    module_ = host::openModule(path_, error);
    if (!module_)
        ADD_FAILURE() << "cannot reload " << path_ << ": " << error;
}

ScratchFolder::ScratchFolder(const std::string& name)
{
    namespace fs = boost::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / fs::unique_path("quarnel-" + name + "-%%%%-%%%%-%%%%");
    fs::create_directories(folder);
    // Appending an empty element adds no separator, so add it by hand.
    path_ = folder.string() + static_cast<char>(fs::path::preferred_separator);
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
}

} // namespace quarnel::testing
