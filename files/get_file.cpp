#include "files/file_list.h"
#include "frame/frame.h"
#include "quarnel64.h"

#include <cstring>

extern "C" float getFile(char*, double value, char* buffer)
{
    return quarnel::guarded(1.0f, [&] {
        const std::int32_t index = quarnel::readInteger(value);
        if (index < 0 || buffer == nullptr)
            return 1.0f;
        // An empty entry reads like a missing one: nothing to hand back.
        const std::string entry = quarnel::fileListEntry(static_cast<std::size_t>(index));
        if (entry.empty())
            return 1.0f;
        // The entry and exactly one NUL; the caller's bytes behind it stay.
        std::memcpy(buffer, entry.c_str(), entry.size() + 1);
        return 0.0f;
    });
}
