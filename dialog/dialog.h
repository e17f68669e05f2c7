// The platform's open-file dialog, reached through four operations. Each
// platform has one backend file implementing them, chosen by the build; the
// tests link a scripted one.
#pragma once

#include <cstddef>
#include <string>

namespace quarnel::dialog {

enum class Outcome {
    Failed = 0,    // the dialog could not be shown or read; no path set
    Confirmed = 1, // the user chose files; the path set is filled
    Cancelled = 2, // the user closed the dialog without choosing; no path set
};

// The chosen paths of a confirmed dialog, as UTF-8 texts in the order the
// dialog reports them. Owned by the backend until freed.
struct PathSet;

// Shows the dialog for choosing several files to open, with the file types
// given by `filterList` (see filter_list.h; an empty text sets none), and
// blocks until the user closes it. Fills `paths` only on Outcome::Confirmed.
Outcome openForMultipleSelection(const std::string& filterList, PathSet*& paths);

std::size_t pathCount(const PathSet* paths);

// Path `index` (below pathCount) as a NUL-terminated UTF-8 text owned by the set.
const char* pathAt(const PathSet* paths, std::size_t index);

// Releases a set filled by a confirmed dialog; called exactly once for it.
void freePaths(PathSet* paths);

} // namespace quarnel::dialog
