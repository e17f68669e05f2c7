#include "files/entry_text.h"
#include "files/path_queries.h"
#include "frame/frame.h"
#include "quarnel64.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>

#include <cstdint>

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

// Deletes the regular files directly inside `directory`, in listing order;
// answers false at the first entry that fails, leaving it and the rest.
bool deleteFilesInside(const fs::path& directory)
{
    error_code error;
    fs::directory_iterator entries(directory, error);
    if (error)
        return false;
    for (const fs::directory_iterator end; entries != end;) {
        if (!deleteIfFile(*entries))
            return false;
        entries.increment(error);
        if (error)
            return false;
    }
    return true;
}

// The number of entries of every kind directly inside `directory`; -1 when it
// cannot be listed.
std::int32_t countEntries(const fs::path& directory)
{
    error_code error;
    fs::directory_iterator entries(directory, error);
    if (error)
        return -1;
    std::int32_t count = 0;
    for (const fs::directory_iterator end; entries != end; ++count) {
        entries.increment(error);
        if (error)
            return -1;
    }
    return count;
}

} // namespace

extern "C" float directoryExists(char* text, double, char*)
{
    return quarnel::guarded(0.0f, [&] {
        const fs::path path(quarnel::entryText(text));
        return quarnel::pathExistence(path) == quarnel::Existence::exists ? 1.0f : 0.0f;
    });
}

extern "C" float directoryCreate(char* text, double, char*)
{
    return quarnel::guarded(1.0f, [&] {
        const fs::path path(quarnel::entryText(text));
        switch (quarnel::pathExistence(path)) {
        case quarnel::Existence::exists:
            return 0.0f;
        case quarnel::Existence::queryFailed:
            return 1.0f;
        case quarnel::Existence::missing:
            break;
        }
        // Only the last component is made; a missing parent fails the call.
        error_code error;
        const bool created = fs::create_directory(path, error);
        return created && !error ? 0.0f : 1.0f;
    });
}

extern "C" float directoryClear(char* text, double, char*)
{
    return quarnel::guarded(1.0f, [&] {
        const fs::path directory(quarnel::entryText(text));
        if (!deleteFilesInside(directory))
            return 1.0f;
        return countEntries(directory) == 0 ? 0.0f : 1.0f;
    });
}
