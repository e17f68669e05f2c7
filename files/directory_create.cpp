/*
 * Makes one directory for the host, answering 0.0 when it was made or something already is at the
 * path, and 1.0 for any failure.
 */
#include "files/path_queries.h"
#include "files/system_path.h"
#include "frame/frame.h"
#include "quarnel64.h"

#include <boost/filesystem/operations.hpp>

extern "C" float directoryCreate(char* text, double, char*)
{
    return quarnel::guarded(1.0f, [&] {
        const boost::filesystem::path path = quarnel::systemPath(quarnel::entryText(text));
        switch (quarnel::pathExistence(path)) {
        case quarnel::Existence::exists:
            return 0.0f;
        case quarnel::Existence::queryFailed:
            return 1.0f;
        case quarnel::Existence::missing:
            break;
        }
        // Only the last component is made; a missing parent fails the call.
        boost::system::error_code error;
        const bool created = boost::filesystem::create_directory(path, error);
        // create_directory answers false without an error when a directory already stands there,
        // so one made by another process after the check gives 1.0.
        return created && !error ? 0.0f : 1.0f;
    });
}
