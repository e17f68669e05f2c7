/*
 * Walks a directory with the error-code calls of the library, so a failed listing becomes a false
 * answer.
 */
#include "files/directory_entries.h"

namespace quarnel {

namespace fs = boost::filesystem;

bool forEachEntry(const fs::path& directory,
                  const std::function<bool(const fs::directory_entry&)>& visit)
{
    boost::system::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error)
        return false;
    for (const fs::directory_iterator end; entries != end;) {
        if (!visit(*entries))
            return false;
        // A failed increment leaves the end iterator, so without the check below a broken listing
        // would pass as complete.
        entries.increment(error);
        if (error)
            return false;
    }
    return true;
}

} // namespace quarnel
