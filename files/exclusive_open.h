// Creating or emptying a file that no other handle may share while it is
// open. How far the platform can refuse other handles differs, so each
// platform has its own file.
#pragma once

#include <string>

namespace quarnel {

// Opens the file the host named with `text` for reading and writing, created
// when missing and emptied when present, and closes it again. On Windows the
// open fails while any other handle holds the file, and no other handle can
// open it meanwhile; POSIX has no such lock, so there it is a plain open. The
// handle is never inherited by a process started meanwhile. Answers true
// when an empty file is there; false when it cannot be opened or closed, or
// when what opened is not a file (a device such as nul or /dev/null).
bool createOrEmptyExclusively(const std::string& text);

} // namespace quarnel
