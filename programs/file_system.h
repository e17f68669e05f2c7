// The file system as the programs see it, beyond what paths.h reads of a
// path: paths of the standard library, folders made, why a file cannot be
// read or written, a folder's files, a file removed. One file per platform;
// the Windows one goes through the library's own path layer.
#pragma once

#include "programs/failure_kind.h"
#include "programs/paths.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::paths {

// `text`, a path as the library reads it, as a path of the standard
// library, whose operations then work on whole characters; and back.
// `generic`: with '/' between the parts.
std::filesystem::path asPath(const std::string& text);
std::string pathText(const std::filesystem::path& path, bool generic = false);

// Whether tile names must be names Windows can hold: refused before writing
// on Windows, only warned about elsewhere (where a folder may still be
// shared with Windows).
extern const bool kWindowsNamesOnly;

// Makes the folder `path` and its missing parents; false, with the
// system's reason in `error` (and its kind in `kind`), when it cannot.
bool makeFolder(const std::string& path, std::string& error, programs::FailureKind* kind = nullptr);

// The system's reason for the failure of the call just made: errno's text
// here, the thread's last error on Windows.
std::string lastSystemError();

// The folders of `folder` (a prefix) that are missing, the deepest first:
// those that making it makes.
std::vector<std::filesystem::path> missingFolders(const std::string& folder);

// The folder of a program's outputs for the mesh at `mesh`, as a folder
// prefix: `out` where given, else beside the mesh, named by the mesh's
// name without its extension and `suffix` ("scene_unpacked").
std::string outputFolder(const std::string& mesh, const std::string& out, std::string_view suffix);

// Removes those of `folders` (the deepest first) that are empty: a run that
// wrote nothing leaves no folder of its own behind.
void removeEmptyFolders(const std::vector<std::filesystem::path>& folders);

// Why `path` cannot be read as a mesh: "no such file", "not a regular file",
// or the system's reason; empty when it can be opened.
std::string whyUnreadable(const std::string& path);

// Why `folder` (a prefix; empty for the current folder) takes no more: no
// room left on its device, or, when `creating`, no new file allowed there
// for this process; empty when neither can be seen. `kind`, where given,
// gets the kind of what was seen (outputFailed when nothing was).
std::string whyNoRoom(const std::string& folder, bool creating,
                      programs::FailureKind* kind = nullptr);

// The names of the regular files directly in `folder` (a prefix; empty for
// the current folder); none when it cannot be read.
std::vector<std::string> filesIn(const std::string& folder);

// Removes the regular file at `path` itself: never a link's target, never
// anything but a regular file (under Wine a Unix link looks like its target
// and deleting it deletes the target, so the file opened must be the entry).
bool removeFile(const std::string& path);

} // namespace quarnel::paths
