#include "tiles/text_mode.h"

namespace quarnel::tiles {

// The C runtime's text mode ends lines with CR LF in files; host scripts and
// their tools expect the tile files that way.
bool textFilesEndLinesWithCrLf()
{
    return true;
}

} // namespace quarnel::tiles
