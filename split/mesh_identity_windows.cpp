#include "split/mesh_identity.h"

namespace quarnel::split {

// A stamp's times are Windows' file times here: units of 100 ns since 1601.
std::string stampTimeText(std::int64_t stampTime)
{
    constexpr std::int64_t k1601To1970 = 116444736000000000;
    return utcTimeText((stampTime - k1601To1970) * 100);
}

} // namespace quarnel::split
