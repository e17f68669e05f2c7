/*
 * Answers 1.0 when anything is at the path, a plain file included; a missing path or failed query
 * gives 0.0.
 */
#include "files/path_queries.h"
#include "files/system_path.h"
#include "frame/frame.h"
#include "quarnel64.h"

extern "C" float directoryExists(char* text, double, char*)
{
    return quarnel::guarded(0.0f, [&] {
        const boost::filesystem::path path = quarnel::systemPath(quarnel::entryText(text));
        return quarnel::pathExistence(path) == quarnel::Existence::exists ? 1.0f : 0.0f;
    });
}
