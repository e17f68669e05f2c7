/*
 * Asks the system about standard error; when the size query fails, the width is 0.
 */
#include "programs/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace quarnel::programs {

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

int terminalColumns()
{
    winsize size = {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

} // namespace quarnel::programs
