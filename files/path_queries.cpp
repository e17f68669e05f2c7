#include "files/path_queries.h"

#include <boost/filesystem/operations.hpp>

namespace quarnel {

namespace fs = boost::filesystem;

Existence pathExistence(const fs::path& path)
{
    boost::system::error_code error;
    // The error code is set for a missing object too; the kind tells them apart.
    switch (fs::status(path, error).type()) {
    case fs::file_not_found:
        return Existence::missing;
    case fs::status_error:
        return Existence::queryFailed;
    default:
        return Existence::exists;
    }
}

bool isReadOnly(const fs::file_status& status)
{
    const fs::perms anyWrite = fs::owner_write | fs::group_write | fs::others_write;
    return (status.permissions() & anyWrite) == fs::no_perms;
}

} // namespace quarnel
