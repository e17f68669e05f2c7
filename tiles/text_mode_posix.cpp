#include "tiles/text_mode.h"

namespace quarnel::tiles {

// Text mode and binary mode are the same here: lines end with LF alone.
bool textFilesEndLinesWithCrLf()
{
    return false;
}

} // namespace quarnel::tiles
