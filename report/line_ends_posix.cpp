#include "report/mesh_survey.h"

namespace quarnel::report {

// The split writes bytes as they are.
std::uint64_t textModeGrowth(std::uint64_t)
{
    return 0;
}

} // namespace quarnel::report
