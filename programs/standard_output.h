// Standard output of the programs, buffered wherever the C runtime would
// not: on Windows a character device (a console, NUL) gets no buffer, and
// every byte becomes a request of its own. One file per platform.
#pragma once

namespace quarnel {

// Gives standard output a buffer of its own where it has none; call before
// the first output. Whatever is written then goes out at a flush or at exit.
void bufferStandardOutput();

} // namespace quarnel
