// Whether a person watches: progress is drawn only on a terminal. One file
// per platform.
#pragma once

namespace quarnel::programs {

bool standardErrorIsTerminal();

// The width of the terminal on standard error, in columns; 0 when unknown.
int terminalColumns();

} // namespace quarnel::programs
