#include "dialog/filter_list.h"

namespace quarnel::dialog {

std::vector<FileType> fileTypesFor(const std::string& filterList)
{
    std::vector<FileType> types;
    if (filterList.empty())
        return types;

    std::string extension;
    std::string patterns;
    // The end of the text closes the last extension and the last group, as a
    // ";" would.
    for (size_t i = 0; i <= filterList.size(); ++i) {
        char c = i < filterList.size() ? filterList[i] : ';';
        if (c != ',' && c != ';') {
            extension += c;
            continue;
        }
        if (!patterns.empty())
            patterns += ';';
        patterns += "*." + extension;
        extension.clear();
        if (c != ',') {
            types.push_back({patterns});
            patterns.clear();
        }
    }
    types.push_back({"*.*"});
    return types;
}

} // namespace quarnel::dialog
