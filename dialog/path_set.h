// The path set of the platform backends: the chosen paths, owned as strings.
#pragma once

#include "dialog/dialog.h"

#include <string>
#include <vector>

namespace quarnel::dialog {

struct PathSet {
    std::vector<std::string> paths;
};

} // namespace quarnel::dialog
