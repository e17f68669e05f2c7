// Whether a person watches: progress is drawn only on a terminal. One file
// per platform.
#pragma once

namespace quarnel::split {

bool standardErrorIsTerminal();

} // namespace quarnel::split
