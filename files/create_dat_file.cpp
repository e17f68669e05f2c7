#include "files/exclusive_open.h"
#include "files/path_queries.h"
#include "files/system_path.h"
#include "frame/frame.h"
#include "quarnel64.h"

#include <boost/filesystem/operations.hpp>

extern "C" float createDatFile(char* text, double, char*)
{
    return quarnel::guarded(1.0f, [&] {
        const std::string path = quarnel::entryText(text);
        // A read-only file is never emptied, also not by a process privileged
        // enough to open it for writing anyway.
        boost::system::error_code error;
        const auto existing = boost::filesystem::status(quarnel::systemPath(path), error);
        if (existing.type() == boost::filesystem::regular_file && quarnel::isReadOnly(existing))
            return 1.0f;
        return quarnel::createOrEmptyExclusively(path) ? 0.0f : 1.0f;
    });
}
