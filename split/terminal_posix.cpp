/*
 * Asks POSIX isatty whether standard error is a terminal.
 */
#include "split/terminal.h"

#include <unistd.h>

namespace quarnel::split {

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace quarnel::split
