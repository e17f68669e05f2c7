// The common frame of the exported entry points: how `text` and `value` are
// read, and the guard that keeps every error and exception inside the module.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace quarnel {

// A copy of `text` (or of `buffer`, where an entry point reads that) up to
// its NUL; a null pointer reads as the empty text, so a careless caller gets
// a failure result instead of a crash.
inline std::string entryText(const char* text)
{
    return text ? std::string(text) : std::string();
}

// The same without a copy, for a caller that must not allocate before it
// can report a failure.
inline std::string_view entryTextView(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

// `value` as a flag: set only when it is exactly 1.0 (a NaN compares unequal).
inline bool readFlag(double value)
{
    return value == 1.0;
}

// `value` as an integer: truncated toward zero to 32 bits. NaN, infinities and
// anything whose truncation leaves the 32-bit range give INT32_MIN, so such a
// value can never select a valid index or a special mode.
inline std::int32_t readInteger(double value)
{
    // Both comparisons are false for NaN.
    if (value > -2147483649.0 && value < 2147483648.0)
        return static_cast<std::int32_t>(value);
    return std::numeric_limits<std::int32_t>::min();
}

// Runs `work` and answers its float; any exception that escapes it (memory
// exhaustion, say) is turned into `onFailure`, since the host calls through a
// plain function interface that cannot carry one.
template <typename Work> float guarded(float onFailure, Work&& work) noexcept
{
    try {
        return work();
    } catch (...) {
        return onFailure;
    }
}

} // namespace quarnel
