// Reading the `text` argument of an entry point.
#pragma once

#include <string>

namespace quarnel {

// A copy of `text` up to its NUL; a null pointer reads as the empty text, so
// a careless caller gets a failure result instead of a crash.
inline std::string entryText(const char* text)
{
    return text ? std::string(text) : std::string();
}

} // namespace quarnel
