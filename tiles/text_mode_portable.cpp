// The CRs put before LFs on processors without a byte shuffle of ours
// (text_mode_sse.cpp is x86-64's file, chosen by the build, QUARNEL_SIMD):
// the blocks' way serves every call.
#include "tiles/text_mode.h"

namespace quarnel::tiles::detail {

std::size_t crBeforeLfByShuffles(const char* from, const char* to, char* out, bool crBefore,
                                 bool always)
{
    return crBeforeLfByBlocks(from, to, out, crBefore, always);
}

bool shufflesBytes()
{
    return false;
}

} // namespace quarnel::tiles::detail
