/*
 * Gives standard output a full 64 KiB buffer on a character device.
 */
#include "programs/standard_output.h"

#include <io.h>

#include <cstdio>

namespace quarnel {

void bufferStandardOutput()
{
    if (::_isatty(::_fileno(stdout)))
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

} // namespace quarnel
