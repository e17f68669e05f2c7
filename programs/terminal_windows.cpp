/*
 * Asks the C runtime and the console about standard error.
 */
#include "programs/terminal.h"

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace quarnel::programs {

bool standardErrorIsTerminal()
{
    return ::_isatty(::_fileno(stderr)) != 0;
}

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO console;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console))
        return 0;
    // Both edges belong to the window: columns 0 to 79 make 80.
    return console.srWindow.Right - console.srWindow.Left + 1;
}

} // namespace quarnel::programs
