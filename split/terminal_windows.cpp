/*
 * Asks the C runtime whether standard error is a character device.
 */
#include "split/terminal.h"

#include <io.h>

#include <cstdio>

namespace quarnel::split {

bool standardErrorIsTerminal()
{
    return ::_isatty(::_fileno(stderr)) != 0;
}

} // namespace quarnel::split
