#include "files/file_list.h"

#include <vector>

namespace quarnel {

namespace {

// One per loaded module: built empty when the module loads and destroyed,
// with every text it holds, when the module unloads.
std::vector<std::string> fileList;

} // namespace

void fileListClear() noexcept
{
    fileList.clear();
}

void fileListAppend(std::string text)
{
    fileList.push_back(std::move(text));
}

std::size_t fileListCount() noexcept
{
    return fileList.size();
}

std::string fileListEntry(std::size_t index)
{
    return index < fileList.size() ? fileList[index] : std::string();
}

} // namespace quarnel
