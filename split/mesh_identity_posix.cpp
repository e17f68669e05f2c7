#include "split/mesh_identity.h"

namespace quarnel::split {

// A stamp's times are nanoseconds since 1970 here.
std::string stampTimeText(std::int64_t stampTime)
{
    return utcTimeText(stampTime);
}

} // namespace quarnel::split
