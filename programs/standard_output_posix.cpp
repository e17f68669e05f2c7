#include "programs/standard_output.h"

namespace quarnel {

// The C library buffers a pipe or a file fully and a terminal by line.
void bufferStandardOutput() {}

} // namespace quarnel
