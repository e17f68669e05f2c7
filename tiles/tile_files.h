// The files of a split: the mesh opened for reading, and tile files written
// under a temporary name and put in place whole. What a platform can refuse
// and how it replaces a file differ, so each platform has its own file.
#pragma once

#include <cstdio>
#include <string>

namespace quarnel::tiles {

// Opens `path` for reading in binary mode when it is a regular file or a link
// to one; nullptr otherwise, at once (a FIFO or a device is never read).
std::FILE* openRegularFile(const std::string& path);

// Whether a new tile file may take the place of what is at `path`: nothing,
// a link (replaced itself; its target is never touched) or a regular file
// that is not read-only. A read-only file is refused whatever the privileges
// of the process, and so is a directory or anything else.
bool mayReplace(const std::string& path);

// Creates `path` for writing in binary mode; nullptr, with errno EEXIST,
// when anything is there already (a link included: it is not followed).
std::FILE* createNewFile(const std::string& path);

// Puts the closed file `from` in the place of `to` in one step, replacing
// what is there (a link itself, not its target). False when it cannot.
bool replaceFile(const std::string& from, const std::string& to);

} // namespace quarnel::tiles
