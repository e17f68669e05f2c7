// Where the C runtimes' scanf "%f" differ, how this platform's reads.
#pragma once

namespace quarnel::tiles {

// Whether an exponent may follow a "0x" prefix with no hexadecimal digit
// ("0xp3" reads as 0 with the exponent consumed) rather than ending the
// number before it.
bool scanfTakesExponentAfterBareHexPrefix();

} // namespace quarnel::tiles
