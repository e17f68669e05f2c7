#include "files/exclusive_open.h"

namespace quarnel {

std::FILE* createOrEmptyExclusively(const std::string& path)
{
    return std::fopen(path.c_str(), "w+");
}

} // namespace quarnel
