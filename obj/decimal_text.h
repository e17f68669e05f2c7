// Texture coordinates moved by whole tiles as text: the decimal number as the
// mesh writes it minus an integer, with every digit kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::obj {

// Whether `text` is a plain decimal number: an optional sign, digits with at
// most one point (at least one digit), and an optional exponent.
bool isDecimalNumber(std::string_view text);

// The value of a decimal number, correctly rounded to double; NaN when `text`
// is not a decimal number (hexadecimal, "inf", "nan" or no number at all).
double decimalValue(std::string_view text);

// decimalValue's answer for a number of few digits, read straight from
// them: [+-]digits[.digits], the digits an integer below 2^53 with at most
// 22 of them after the point (so the integer and the power of ten are exact
// doubles, and their quotient is correctly rounded). False for any other
// text, which decimalValue reads.
bool quickDecimalValue(std::string_view text, double& value);

// How far the number at the start of `text` reaches the quick way: an
// optional sign, then digits with at most one point among them; 0 when
// `text` starts with no such number (what stops it is the caller's to judge).
std::size_t quickNumberLength(std::string_view text);

// Appends to `out` the exact decimal text of `text` minus `k`, with as many
// digits after the point as the number has (an exponent moves them:
// "1.5e-3" minus 1 is "-0.9985"). False, with `out` unchanged, when `text` is
// not a decimal number or its exponent needs more than kMaxDigits digits
// beyond the text's own (a number of any length in tile range moves).
bool appendMinusInteger(std::string_view text, std::int64_t k, std::string& out);

inline constexpr std::size_t kMaxDigits = 4096;

// The sign of `text` minus `k`, exactly: -1, 0 or 1 (0 too when `text` is not
// a decimal number or appendMinusInteger refuses it).
int signMinusInteger(std::string_view text, std::int64_t k);

// appendMinusInteger for what nearly every mesh holds, written at `out`
// (room for text.size() + 20 bytes): a number of digits with at most one
// point, no sign or exponent, whose whole part is at least k and fits 18
// digits (k may be negative, down to -2^62: a move up, as quarnel-pack's).
// Answers the end of what it wrote, or null for any other number.
char* writeMinusIntegerQuickly(std::string_view text, std::int64_t k, char* out);

} // namespace quarnel::obj
