// A float reader that reads exactly what the C runtime's scanf "%f" reads,
// and the texture-coordinate lines built on it: how one is read (as scanf's
// "vt %f %f" reads it into two floats) and how it is written back
// ("vt %f %f\n").
#pragma once

#include "tiles/coordinates.h"
#include "tiles/scanf_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarnel::tiles {

// Writes "vt %f %f\n" for the pair into `out` (room for kMaxLineSize bytes)
// and answers its length. The numbers are formatted exactly as printf's "%f"
// formats the floats widened to double.
constexpr std::size_t kMaxLineSize = 2 * 48 + 8;
std::size_t formatCoordinateLine(const Pair& pair, char* out);

// What formatCoordinateLine writes for the pair (0, 0): the line that takes
// the place of another tile's coordinates.
inline constexpr std::string_view kZeroLine = "vt 0.000000 0.000000\n";

// The line a tile file holds for a coordinate line it keeps: the line as it
// stands where that is its written form (`written`, without its line end;
// see scanWrittenCoordinates), else formatCoordinateLine's. Answers its
// length, line end included.
inline std::size_t keptCoordinateLine(const Pair& pair, std::string_view written, char* out)
{
    if (written.empty())
        return formatCoordinateLine(pair, out);
    std::memcpy(out, written.data(), written.size());
    out[written.size()] = '\n';
    return written.size() + 1;
}

// A source of bytes for the parser: peek() answers the next byte (0..255) or
// -1 at the end of the text, next() moves past it. The end comes at the end
// of the line or at a NUL byte, where scanf's view of the line ends too.
class TextSource {
  public:
    TextSource(const char* begin, const char* end) : p_(begin), end_(end) {}
    int peek() const { return p_ < end_ && *p_ != '\0' ? static_cast<unsigned char>(*p_) : -1; }
    void next() { ++p_; }

    const char* position() const { return p_; }
    const char* end() const { return end_; }
    void moveTo(const char* p) { p_ = p; }

  private:
    const char* p_;
    const char* end_;
};

// Reads one "%f" conversion as scanf does: leading white space, then the
// longest text scanf accepts (sign, decimal or "0x" hexadecimal digits with
// one point and an exponent, "inf", "infinity", "nan"), converted as the C
// library's strtof converts it (correctly rounded). Answers false where scanf
// reports a matching or input failure; `result` is then unchanged.
template <typename Source> bool scanFloat(Source& in, float& result);

// Reads the numbers after the leading "vt" of a texture-coordinate line into
// `pair`, as sscanf(line, "vt %f %f", &pair.u, &pair.v) does: a number the
// line does not supply leaves that member as it was. Answers how many it
// read, as sscanf does (0, 1 or 2).
template <typename Source> int scanCoordinates(Source& in, Pair& pair)
{
    if (!scanFloat(in, pair.u))
        return 0;
    return scanFloat(in, pair.v) ? 2 : 1;
}

// The same for the text of a line held in memory, with a quick path for the
// plain decimal numbers that make up nearly every mesh.
int scanCoordinateText(std::string_view afterVt, Pair& pair);

// The form in which "vt %f %f" writes numbers from 0 up to 10: after the
// "vt", exactly " D.DDDDDD D.DDDDDD", and nothing else (nearly every line of
// a mesh that a program wrote). Such a line is read here without the general
// scanner, and it is its own written form: a float within 10 lies less than
// half a millionth from the number with six decimals it was read from, so
// "%f" gives back those digits. When `afterVt` has that form, answers true
// with `pair` set as scanCoordinateText sets it; formatCoordinateLine then
// writes "vt" + afterVt + "\n". Otherwise answers false, `pair` unchanged.
bool scanWrittenCoordinates(std::string_view afterVt, Pair& pair);

// The length of every line of that form without its line end, the zero line's
// among them: a tile holds any such line, or zeros in its place, in as many
// bytes as the mesh does.
inline constexpr std::size_t kWrittenLineSize = kZeroLine.size() - 1;

// Whether a line in the written form, without its line end, is the line of
// zeros: the same in every tile file.
inline constexpr bool isZeroLine(std::string_view written)
{
    return written == kZeroLine.substr(0, kWrittenLineSize);
}

namespace detail {

// What scanning a number collected: a bounded digit string and exponent that
// convert to the same float as the full text would.
struct ScannedNumber {
    static constexpr int kMaxDigits = 200; // more than any float midpoint needs
    bool negative = false;
    bool hexadecimal = false;
    int digitCount = 0;          // significant digits kept (leading zeros skipped)
    bool droppedNonZero = false; // a nonzero digit beyond kMaxDigits
    std::int64_t scale = 0; // power of the base (10, or 16 for hex digits) to apply to the digits
    std::int64_t exponent = 0; // explicit exponent (power of 10, or of 2 for hex), saturated
    char digits[kMaxDigits];
};

// How far an exponent is spelled out. The scan stops adding exponent digits
// once the exponent reaches kExponentLimit (it only saturates there), and the
// conversion clamps every exponent to +-kExponentClamp, beyond which any
// string of kMaxDigits digits overflows or underflows a float. The limit lies
// far above the clamp plus any scale, so saturating never changes a result.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000LL;
constexpr std::int64_t kExponentClamp = 100000;

float convert(const ScannedNumber& number);
float infinity(bool negative);
float notANumber(bool negative);

inline bool isSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}
inline bool isHexDigit(int c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Consumes the letters of `word` (lower case) in any case; false at the first mismatch.
template <typename Source> bool expectWord(Source& in, const char* word)
{
    for (; *word; ++word) {
        if (lower(in.peek()) != *word)
            return false;
        in.next();
    }
    return true;
}

inline void addDigit(ScannedNumber& number, int c, bool afterPoint)
{
    if (c == '0' && number.digitCount == 0) {
        if (afterPoint)
            --number.scale;
        return;
    }
    if (number.digitCount < ScannedNumber::kMaxDigits) {
        number.digits[number.digitCount++] = static_cast<char>(c);
        if (afterPoint)
            --number.scale;
        return;
    }
    if (c != '0')
        number.droppedNonZero = true;
    if (!afterPoint)
        ++number.scale;
}

} // namespace detail

template <typename Source> bool scanFloat(Source& in, float& result)
{
    using namespace detail;
    while (isSpace(in.peek()))
        in.next();
    int c = in.peek();
    if (c < 0)
        return false;

    ScannedNumber number;
    if (c == '+' || c == '-') {
        number.negative = c == '-';
        in.next();
        c = in.peek();
        if (c < 0)
            return false;
    }
    // scanf takes "nan", "inf" and "infinity" whole or fails; "inf" followed
    // by anything but "inity" ends after "inf".
    if (lower(c) == 'n') {
        if (!expectWord(in, "nan"))
            return false;
        result = notANumber(number.negative);
        return true;
    }
    if (lower(c) == 'i') {
        if (!expectWord(in, "inf"))
            return false;
        if (lower(in.peek()) == 'i' && !expectWord(in, "inity"))
            return false;
        result = infinity(number.negative);
        return true;
    }

    bool gotDigit = false;
    bool afterPoint = false; // a point was read: the digits are decimals
    bool gotExponent = false;
    bool exponentJustStarted = false; // the last byte taken was the exponent letter
    bool exponentNegative = false;
    bool gotExponentDigit = false;
    char exponentLetter = 'e';
    bool tookAfterPrefix = false; // anything after a "0x"
    if (c == '0') {
        in.next();
        c = in.peek();
        if (lower(c) == 'x') {
            number.hexadecimal = true;
            exponentLetter = 'p';
            gotDigit = scanfTakesExponentAfterBareHexPrefix();
            in.next();
            c = in.peek();
        } else {
            gotDigit = true; // the zero itself; it adds nothing to the digits
        }
    }
    for (;; in.next(), c = in.peek()) {
        if (isDigit(c) || (number.hexadecimal && !gotExponent && isHexDigit(c))) {
            if (gotExponent) {
                if (number.exponent < kExponentLimit)
                    number.exponent = number.exponent * 10 + (c - '0');
                gotExponentDigit = true;
            } else {
                addDigit(number, lower(c), afterPoint);
                gotDigit = true;
            }
            exponentJustStarted = false;
        } else if (exponentJustStarted && (c == '-' || c == '+')) {
            exponentNegative = c == '-';
            exponentJustStarted = false;
        } else if (gotDigit && !gotExponent && lower(c) == exponentLetter) {
            gotExponent = true;
            exponentJustStarted = true;
        } else if (!afterPoint && !gotExponent && c == '.') {
            afterPoint = true;
        } else {
            break;
        }
        tookAfterPrefix = true;
    }
    // scanf fails on a bare sign or point, and on a bare "0x"; a "0x" with
    // more after it but no digit reads as the zero before the "x", as strtof
    // reads it.
    if (number.hexadecimal ? !tookAfterPrefix : !gotDigit)
        return false;
    // An exponent letter without digits is not part of the number strtof sees.
    if (!gotExponentDigit)
        number.exponent = 0;
    else if (exponentNegative)
        number.exponent = -number.exponent;
    result = convert(number);
    return true;
}

} // namespace quarnel::tiles
