#include "files/directory_entries.h"
#include "files/path_queries.h"
#include "files/system_path.h"
#include "frame/frame.h"
#include "quarnel64.h"

#include <boost/filesystem/operations.hpp>

namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;

// Deletes `entry` when it is a regular file or a link to one; anything else
// stays. Answers false when its kind cannot be learnt or the deletion fails.
bool deleteIfFile(const fs::directory_entry& entry)
{
    error_code error;
    const fs::file_type kind = entry.status(error).type();
    if (kind == fs::status_error)
        return false;
    if (kind != fs::regular_file)
        return true;
    // Decide on the object itself, asked afresh: a link goes as a link and its
    // target stays, and an entry that has become something else since the
    // listing is left alone. `remove` deletes one object and never recurses.
    const fs::file_status own = fs::symlink_status(entry.path(), error);
    switch (own.type()) {
    case fs::status_error:
        return false;
    case fs::symlink_file:
        break;
    case fs::regular_file:
        if (quarnel::isReadOnly(own))
            return false;
        break;
    default:
        return true;
    }
    fs::remove(entry.path(), error);
    return !error;
}

} // namespace

extern "C" float directoryClear(char* text, double, char*)
{
    return quarnel::guarded(1.0f, [&] {
        const fs::path directory = quarnel::systemPath(quarnel::entryText(text));
        // The files go in listing order; the first that fails stops the
        // clearing and stays, with the rest.
        if (!quarnel::forEachEntry(directory, deleteIfFile))
            return 1.0f;
        // Empty means listed to the end without meeting an entry.
        const bool empty =
            quarnel::forEachEntry(directory, [](const fs::directory_entry&) { return false; });
        return empty ? 0.0f : 1.0f;
    });
}
