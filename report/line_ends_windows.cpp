#include "report/mesh_survey.h"

namespace quarnel::report {

// The split writes in the C runtime's text mode: each line end becomes CR LF.
std::uint64_t textModeGrowth(std::uint64_t lineEnds)
{
    return lineEnds;
}

} // namespace quarnel::report
