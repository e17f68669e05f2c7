#include "tiles/scanf_rules.h"

namespace quarnel::tiles {

// mingw-w64's scanf counts the zero of "0x" as a digit, so "0xp3" and
// "0x.p3" read whole, as 0.
bool scanfTakesExponentAfterBareHexPrefix()
{
    return true;
}

} // namespace quarnel::tiles
