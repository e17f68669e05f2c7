// Opening a file that no other handle may share while it is open. How far the
// platform can refuse other handles differs, so each platform has its own file.
#pragma once

#include <cstdio>
#include <string>

namespace quarnel {

// Opens `path` for reading and writing, created when missing and emptied when
// present. On Windows the open fails while any other handle holds the file,
// and no other handle can open it until it is closed; POSIX has no such lock,
// so there it is a plain open. Answers nullptr when the file cannot be opened.
std::FILE* createOrEmptyExclusively(const std::string& path);

} // namespace quarnel
