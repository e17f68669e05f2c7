#include "files/file_list.h"

#include <utility>
#include <vector>

namespace quarnel {

namespace {
std::vector<std::string> fileList;
}

void fileListClear()
{
    fileList.clear();
}

void fileListAppend(std::string path)
{
    fileList.push_back(std::move(path));
}

std::size_t fileListCount()
{
    return fileList.size();
}

const std::string& fileListEntry(std::size_t index)
{
    return fileList[index];
}

} // namespace quarnel
