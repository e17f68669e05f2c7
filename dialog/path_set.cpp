/*
 * Reads and frees a PathSet; pathAt's pointer dies with the set, and its index must be below
 * pathCount.
 */
#include "dialog/path_set.h"

namespace quarnel::dialog {

std::size_t pathCount(const PathSet* paths)
{
    return paths->paths.size();
}

const char* pathAt(const PathSet* paths, std::size_t index)
{
    return paths->paths[index].c_str();
}

void freePaths(PathSet* paths)
{
    delete paths;
}

} // namespace quarnel::dialog
