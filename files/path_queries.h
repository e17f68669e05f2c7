// Questions about a path that several file services ask in the same way.
#pragma once

#include <boost/filesystem/file_status.hpp>
#include <boost/filesystem/path.hpp>

namespace quarnel {

enum class Existence {
    exists,      // something of any kind is there (also when the system would not tell its kind)
    missing,     // nothing is there, or a link whose target is missing
    queryFailed, // the system refused to say
};

// Whether anything is at `path`, following links.
Existence pathExistence(const boost::filesystem::path& path);

// True for an object whose write permission is off for everyone: on Windows a
// file with the read-only attribute. The file services never delete or empty
// such a file, whatever privileges the process has.
bool isReadOnly(const boost::filesystem::file_status& status);

} // namespace quarnel
