// Texture coordinates moved by whole tiles as text: the decimal number as the
// mesh writes it minus an integer, with every digit kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::unpack {

// Whether `text` is a plain decimal number: an optional sign, digits with at
// most one point (at least one digit), and an optional exponent.
bool isDecimalNumber(std::string_view text);

// The value of a decimal number, correctly rounded to double; NaN when `text`
// is not a decimal number (hexadecimal, "inf", "nan" or no number at all).
double decimalValue(std::string_view text);

// Appends to `out` the exact decimal text of `text` minus `k`, with as many
// digits after the point as the number has (an exponent moves them:
// "1.5e-3" minus 1 is "-0.9985"). False, with `out` unchanged, when `text` is
// not a decimal number or needs more than kMaxDigits digits.
bool appendMinusInteger(std::string_view text, std::int64_t k, std::string& out);

inline constexpr std::size_t kMaxDigits = 4096;

// The sign of `text` minus `k`, exactly: -1, 0 or 1 (0 too when `text` is not
// a decimal number or needs more than kMaxDigits digits).
int signMinusInteger(std::string_view text, std::int64_t k);

} // namespace quarnel::unpack
