#include "frame/frame.h"
#include "quarnel64.h"

#include <string_view>

namespace {

// The characters that Windows does not allow in file names.
constexpr std::string_view forbiddenInFileNames = "\\/*?:<>\"|";

} // namespace

extern "C" float cleanLayerName(char* text, double, char*)
{
    return quarnel::guarded(4.0f, [&] {
        // Byte by byte and in place: the name keeps its length, so nothing is
        // written behind its NUL. Bytes of a multi-byte character are replaced
        // too when they equal one of the characters.
        for (char* c = text; c != nullptr && *c != '\0'; ++c)
            if (forbiddenInFileNames.find(*c) != std::string_view::npos)
                *c = '_';
        return 4.0f;
    });
}
