#include "tiles/scanf_rules.h"

namespace quarnel::tiles {

// glibc wants a digit before the exponent: "0xp3" fails, "0x.p3" reads "0x.".
bool scanfTakesExponentAfterBareHexPrefix()
{
    return false;
}

} // namespace quarnel::tiles
