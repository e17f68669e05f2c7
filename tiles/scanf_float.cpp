#include "tiles/scanf_float.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace quarnel::tiles {

namespace {

// The powers of ten that are exact doubles.
constexpr double kPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

// The powers of ten that are exact floats.
constexpr float kFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Rounds a correctly rounded double to float, with the sign put back. That is
// correct too unless the double sits exactly halfway between two floats,
// where the true value may lie on either side: then answers false, for the
// general conversion to decide. Only for a magnitude where a float is normal,
// whose double lies halfway exactly when the 29 bits a float drops are 1000...0.
bool roundToFloat(double magnitude, bool negative, float& result)
{
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    if (magnitude != 0.0 && (bits & 0x1fffffffu) == 0x10000000u)
        return false;
    float rounded = static_cast<float>(magnitude);
    result = negative ? -rounded : rounded;
    return true;
}

} // namespace

namespace {

// printf's "%f" of the float widened to double: the exact value rounded to
// six decimals with ties to even. A float below 2^32 is m * 2^-k with m below
// 2^24 and k above -9, so its millionths m * 10^6 / 2^k come out exactly in
// 64-bit integers;
// larger ones (never kept in a tile) go through to_chars, which rounds the
// same way.
char* formatNumber(float number, char* out)
{
    float magnitude = std::fabs(number);
    if (!(magnitude < 4294967296.0f)) {
        return std::to_chars(out, out + 48, static_cast<double>(number), std::chars_format::fixed,
                             6)
            .ptr;
    }
    std::uint32_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    if (bits >> 31)
        *out++ = '-';
    // A normal float is (2^23 + fraction bits) * 2^(biased exponent - 150), a
    // subnormal one its fraction bits * 2^-149.
    const int biasedExponent = static_cast<int>((bits >> 23) & 0xff);
    const std::uint64_t fractionBits = bits & 0x7fffff;
    const std::uint64_t mantissa = biasedExponent != 0 ? fractionBits | 0x800000 : fractionBits;
    const int shift = biasedExponent != 0 ? 150 - biasedExponent : 149;
    std::uint64_t scaled = mantissa * 1000000u;
    std::uint64_t millionths;
    if (shift <= 0) {
        millionths = scaled << -shift;
    } else if (shift >= 64) {
        millionths = 0; // below 2^-40: far under half a millionth
    } else {
        millionths = scaled >> shift;
        std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (millionths & 1)))
            ++millionths;
    }
    char digits[24];
    char* p = digits + sizeof digits;
    std::uint64_t whole = millionths / 1000000u;
    std::uint64_t decimals = millionths % 1000000u;
    for (int i = 0; i < 6; ++i, decimals /= 10)
        *--p = static_cast<char>('0' + decimals % 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    std::size_t length = static_cast<std::size_t>(digits + sizeof digits - p);
    std::memcpy(out, p, length);
    return out + length;
}

// Appends the decimal digits from `p` on to `digits` and answers where they
// end. Two digits a step halve the chain of multiplications, which is what
// limits the speed here.
const char* addDigits(const char* p, const char* end, std::uint64_t& digits)
{
    auto digit = [](char c) { return static_cast<std::uint64_t>(c - '0'); };
    while (end - p >= 2 && detail::isDigit(static_cast<unsigned char>(p[0])) &&
           detail::isDigit(static_cast<unsigned char>(p[1]))) {
        digits = digits * 100 + digit(p[0]) * 10 + digit(p[1]);
        p += 2;
    }
    if (p < end && detail::isDigit(static_cast<unsigned char>(*p)))
        digits = digits * 10 + digit(*p++);
    return p;
}

// A plain decimal number, [sign] digits [. digits] with at most 15 digits
// and no exponent, read straight from memory. Answers false without moving
// `in` for anything else (and for what would continue the number, such as an
// exponent or the "x" of "0x"), which the general scanner then reads.
bool scanPlainDecimal(TextSource& in, float& result)
{
    const char* p = in.position();
    const char* end = in.end();
    while (p < end && detail::isSpace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    std::uint64_t digits = 0;
    const char* first = p;
    p = addDigits(p, end, digits);
    const char* point = p;
    int decimals = 0;
    if (p < end && *p == '.') {
        ++p;
        const char* firstDecimal = p;
        p = addDigits(p, end, digits);
        decimals = static_cast<int>(p - firstDecimal);
    }
    std::ptrdiff_t count = (point - first) + decimals;
    if (count == 0 || count > 15)
        return false;
    if (p < end && (*p == 'e' || *p == 'E' || ((*p == 'x' || *p == 'X') && p == first + 1)))
        return false;
    if (digits < (1u << 24) && decimals <= 10) {
        // Both exact floats: one float division rounds correctly by itself.
        float quotient = static_cast<float>(digits) / kFloatPowersOfTen[decimals];
        result = negative ? -quotient : quotient;
        in.moveTo(p);
        return true;
    }
    if (!roundToFloat(static_cast<double>(digits) / kPowersOfTen[decimals], negative, result))
        return false;
    in.moveTo(p);
    return true;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kTopBits = 0x8080808080808080u;

// The eight bytes at `p`, the first one lowest.
std::uint64_t loadWord(const char* p)
{
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, sizeof word);
    } else {
        for (int i = 0; i < 8; ++i)
            word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    return word;
}

// The top bit of each byte of `word` that is a decimal digit. Each byte is
// compared on its own: with its top bit set before taking '0' away, and
// taken away from '9' with the top bit set, no borrow reaches the next byte.
std::uint64_t digitBytes(std::uint64_t word)
{
    const std::uint64_t atLeastZero = ((word | kTopBits) - '0' * kEveryByte) & kTopBits;
    const std::uint64_t atMostNine =
        (('9' * kEveryByte | kTopBits) - (word & ~kTopBits)) & kTopBits;
    return atLeastZero & atMostNine & ~word;
}

// Reads "D.DDDDDD" at `p` as its number of millionths.
bool scanSixDecimals(const char* p, std::uint32_t& millionths)
{
    constexpr std::uint64_t kSecondByte = 0xff00;
    const std::uint64_t word = loadWord(p);
    if (digitBytes(word) != (kTopBits & ~kSecondByte) || ((word >> 8) & 0xff) != '.')
        return false;
    // The point read as a zero gives the eight digits D0DDDDDD, combined in
    // pairs, fours and eights; then the whole part moves down one place.
    std::uint64_t digits = ((word & ~kSecondByte) | 0x3000u) - '0' * kEveryByte;
    digits = (digits * 10 + (digits >> 8)) & 0x00ff00ff00ff00ffu;
    digits = (digits * 100 + (digits >> 16)) & 0x0000ffff0000ffffu;
    digits = (digits * 10000 + (digits >> 32)) & 0xffffffffu;
    millionths = static_cast<std::uint32_t>(digits - 9'000'000 * ((word & 0xff) - '0'));
    return true;
}

} // namespace

bool scanWrittenCoordinates(std::string_view afterVt, Pair& pair)
{
    const char* text = afterVt.data();
    std::uint32_t u, v;
    if (afterVt.size() != 18 || text[0] != ' ' || text[9] != ' ' || !scanSixDecimals(text + 1, u) ||
        !scanSixDecimals(text + 10, v))
        return false;
    // Below 10^7, the millionths and 10^6 are exact floats: one division
    // rounds correctly by itself, as strtof does.
    pair.u = static_cast<float>(u) / 1e6f;
    pair.v = static_cast<float>(v) / 1e6f;
    return true;
}

int scanCoordinateText(std::string_view afterVt, Pair& pair)
{
    TextSource in(afterVt.data(), afterVt.data() + afterVt.size());
    if (!scanPlainDecimal(in, pair.u) && !scanFloat(in, pair.u))
        return 0;
    return scanPlainDecimal(in, pair.v) || scanFloat(in, pair.v) ? 2 : 1;
}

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
    std::int64_t exponent = number.hexadecimal
                                ? clampExponent(4 * clampExponent(scale) + number.exponent)
                                : clampExponent(scale + number.exponent);
    text += number.hexadecimal ? 'p' : 'e';
    text += std::to_string(exponent);
    return std::strtof(text.c_str(), nullptr);
}

// The common case of a few decimal digits and a small exponent: the digits
// and the power of ten are exact doubles, so one division or multiplication
// gives the correctly rounded double, and roundToFloat the float.
bool convertQuickly(const ScannedNumber& number, float& result)
{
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
    // Within these bounds (10^-22 .. 10^15 * 10^22) a float is normal.
    return roundToFloat(magnitude, number.negative, result);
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
