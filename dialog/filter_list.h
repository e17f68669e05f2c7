// The filter list a host script hands to selectFiles, turned into the
// dialog's file-type entries: ";" separates groups (one entry each), ","
// separates extensions inside a group, and each extension becomes "*." plus
// the extension exactly as written. A last entry "*.*" always follows.
#pragma once

#include <string>
#include <vector>

namespace quarnel::dialog {

// A dialog shows each entry labelled with its patterns.
struct FileType {
    std::string pattern; // patterns joined with ";", e.g. "*.obj;*.mtl"
};

// The entries for `filterList`, in the order written and "*.*" last; none at
// all for an empty list, so the dialog then shows every file.
std::vector<FileType> fileTypesFor(const std::string& filterList);

} // namespace quarnel::dialog
