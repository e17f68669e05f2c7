#include "tiles/coordinates.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace quarnel::tiles {

int tileOf(const Pair& pair)
{
    // Written so that NaN fails both tests; -0.0 passes and lies in tile 0.
    if (!(pair.u >= 0.0f && pair.u < kTilesPerAxis && pair.v >= 0.0f && pair.v < kTilesPerAxis))
        return -1;
    return static_cast<int>(pair.u) * kTilesPerAxis + static_cast<int>(pair.v);
}

namespace {

// printf's "%f" of the float widened to double. to_chars with a precision
// gives the exact decimal expansion rounded to six places with ties to even,
// as the C runtime's printf does.
char* formatNumber(float number, char* out)
{
    auto result = std::to_chars(out, out + 48, static_cast<double>(number),
                                std::chars_format::fixed, 6);
    return result.ptr;
}

} // namespace

std::size_t formatCoordinateLine(const Pair& pair, char* out)
{
    char* p = out;
    *p++ = 'v';
    *p++ = 't';
    *p++ = ' ';
    p = formatNumber(pair.u, p);
    *p++ = ' ';
    p = formatNumber(pair.v, p);
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

namespace detail {

float infinity(bool negative)
{
    float value = std::numeric_limits<float>::infinity();
    return negative ? -value : value;
}

float notANumber(bool negative)
{
    float value = std::numeric_limits<float>::quiet_NaN();
    return negative ? -value : value;
}

namespace {

// Beyond this power any digit string of kMaxDigits digits overflows or
// underflows a float, so larger exponents need not be spelled out.
constexpr std::int64_t kExponentClamp = 100000;

std::int64_t clampExponent(std::int64_t exponent)
{
    return exponent > kExponentClamp ? kExponentClamp
                                     : (exponent < -kExponentClamp ? -kExponentClamp : exponent);
}

// The general case: the digits kept (and one more nonzero digit standing for
// the ones dropped, which keeps the rounding direction) handed to strtof.
float convertWithRuntime(const ScannedNumber& number)
{
    std::string text;
    text.reserve(ScannedNumber::kMaxDigits + 32);
    if (number.negative)
        text += '-';
    if (number.hexadecimal)
        text += "0x";
    text.append(number.digits, static_cast<std::size_t>(number.digitCount));
    std::int64_t scale = number.scale;
    if (number.droppedNonZero) {
        text += '1';
        --scale;
    }
    std::int64_t exponent =
        number.hexadecimal ? clampExponent(4 * clampExponent(scale) + number.exponent)
                           : clampExponent(scale + number.exponent);
    text += number.hexadecimal ? 'p' : 'e';
    text += std::to_string(exponent);
    return std::strtof(text.c_str(), nullptr);
}

// The common case of a few decimal digits and a small exponent: the digits
// and the power of ten are exact doubles, so one division or multiplication
// gives the correctly rounded double. Rounding that to float is correct too
// unless the double sits exactly halfway between two floats (where the true
// value may lie on either side), which is left to the general case.
bool convertQuickly(const ScannedNumber& number, float& result)
{
    static constexpr double kPowersOfTen[] = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
    };
    if (number.hexadecimal || number.digitCount > 15)
        return false;
    std::int64_t power = number.scale + number.exponent;
    if (power < -22 || power > 22)
        return false;
    std::uint64_t digits = 0;
    for (int i = 0; i < number.digitCount; ++i)
        digits = digits * 10 + static_cast<std::uint64_t>(number.digits[i] - '0');
    double magnitude = static_cast<double>(digits);
    magnitude = power < 0 ? magnitude / kPowersOfTen[-power] : magnitude * kPowersOfTen[power];
    float rounded = static_cast<float>(magnitude);
    if (static_cast<double>(rounded) != magnitude) {
        float neighbour = std::nextafter(rounded, static_cast<double>(rounded) < magnitude
                                                      ? std::numeric_limits<float>::infinity()
                                                      : 0.0f);
        double halfway = (static_cast<double>(rounded) + static_cast<double>(neighbour)) * 0.5;
        if (halfway == magnitude)
            return false;
    }
    result = number.negative ? -rounded : rounded;
    return true;
}

} // namespace

float convert(const ScannedNumber& number)
{
    if (number.digitCount == 0)
        return number.negative ? -0.0f : 0.0f;
    float result;
    if (convertQuickly(number, result))
        return result;
    return convertWithRuntime(number);
}

} // namespace detail

} // namespace quarnel::tiles
