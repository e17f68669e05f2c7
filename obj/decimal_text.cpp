/*
 * Checks and evaluates decimal numbers held as text, and subtracts a 64-bit integer from them
 * digit by digit, so no digit passes through a double. parse splits a text into sign, digit runs
 * and exponent for the general routines; the quick ones scan the characters themselves and refuse
 * what they don't cover. appendMinusInteger tries the quick subtraction first, then scales both
 * operands to digit strings of one length and adds or subtracts those. signMinusInteger reads its
 * answer off that result. No state is kept between calls.
 */
#include "obj/decimal_text.h"

#include "obj/short_copy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quarnel::obj {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number taken apart, where it stands: value = sign *
// integer.fraction * 10^exponent.
struct Decimal {
    bool negative = false;
    // Both views point into the text given to parse, so that text must outlive the struct.
    std::string_view integer;  // digits before the point
    std::string_view fraction; // digits after it
    std::int64_t exponent = 0;
    // Set even for "e0", which keeps such a text out of appendQuickly, where an exponent would be
    // ignored.
    bool hasExponent = false;
};

// Expects a freshly constructed number: the sign is set only when one is written, and the exponent
// accumulates onto its old value. After false the fields may be partly filled. "5." and ".5" pass,
// "." and "1e" do not.
bool parse(std::string_view text, Decimal& number)
{
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        number.negative = text[at++] == '-';
    std::size_t start = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    number.integer = text.substr(start, at - start);
    if (at < text.size() && text[at] == '.') {
        start = ++at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        number.fraction = text.substr(start, at - start);
    }
    if (number.integer.empty() && number.fraction.empty())
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negativeExponent = text[at++] == '-';
        if (at == text.size() || !isDigit(text[at]))
            return false;
        // Capping at each step keeps the multiplication far from overflow however many exponent
        // digits follow, while the loop still consumes them all.
        for (; at < text.size() && isDigit(text[at]); ++at)
            number.exponent =
                std::min<std::int64_t>(number.exponent * 10 + (text[at] - '0'), 1'000'000);
        if (negativeExponent)
            number.exponent = -number.exponent;
        number.hasExponent = true;
    }
    // Leftover characters, even a trailing blank, make the text no number.
    return at == text.size();
}

// The least k the quick ways take: a whole part of 18 digits minus it
// still fits a 64-bit integer.
constexpr std::int64_t kLeastQuickK = -(std::int64_t{1} << 62);

// The quick way for what nearly every mesh holds: a number without a sign or
// an exponent whose whole part is at least k (k may be negative: a move up)
// and fits 18 digits; its fraction's digits stay as they are.
bool appendQuickly(const Decimal& number, std::int64_t k, std::string& out)
{
    if (number.negative || number.hasExponent || k < kLeastQuickK || number.integer.size() > 18)
        return false;
    std::int64_t whole = 0;
    for (char c : number.integer)
        whole = whole * 10 + (c - '0');
    // Below k the result would be negative and the fraction would change too: 3.25 - 2 keeps its
    // 25, but 1.25 - 2 is -0.75.
    if (whole < k)
        return false;
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, whole - k);
    out.append(digits, end);
    if (!number.fraction.empty()) {
        out += '.';
        out += number.fraction;
    }
    return true;
}

// Magnitudes as digit strings of one length, most significant first.
int compareMagnitudes(const std::string& a, const std::string& b)
{
    // String order matches numeric order only at equal length; otherwise "9" would beat "10".
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The sum is one digit longer than the operands, to hold the last carry: "95" + "07" gives "102".
// When that digit stays 0, appendMinusInteger trims it.
std::string addMagnitudes(const std::string& a, const std::string& b)
{
    std::string sum(a.size() + 1, '0');
    int carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        const int digit = (a[i] - '0') + (b[i] - '0') + carry;
        sum[i + 1] = static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
    sum[0] = static_cast<char>('0' + carry);
    return sum;
}

// a - b for a >= b.
std::string subtractMagnitudes(const std::string& a, const std::string& b)
{
    std::string difference(a.size(), '0');
    int borrow = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        int digit = (a[i] - '0') - (b[i] - '0') - borrow;
        // A negative digit borrows ten from its left neighbour: in "30" - "07", 0 - 7 becomes 3
        // with a borrow, then 3 - 0 - 1 leaves 2, so "23".
        borrow = digit < 0;
        difference[i] = static_cast<char>('0' + digit + 10 * borrow);
    }
    return difference;
}

} // namespace

bool isDecimalNumber(std::string_view text)
{
    Decimal number;
    return parse(text, number);
}

double decimalValue(std::string_view text)
{
    Decimal number;
    // Parsing first keeps out "inf" and "nan", which from_chars would accept.
    if (!parse(text, number))
        return std::numeric_limits<double>::quiet_NaN();
    if (text.front() == '+') // from_chars takes no plus sign
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Beyond double: its sign's infinity when the first significant
        // digit stands left of the point, else zero.
        const std::size_t first = number.integer.find_first_not_of('0');
        // The power of ten just above the leading digit, before the exponent. "1e400" has place 1
        // and 401 in total, so infinity; "0.001e-400" has place -2 and -402 in total, so zero.
        const std::int64_t place =
            first != std::string_view::npos
                ? static_cast<std::int64_t>(number.integer.size() - first)
                : -static_cast<std::int64_t>(number.fraction.find_first_not_of('0'));
        value = place + number.exponent > 0 ? HUGE_VAL : 0.0;
        return number.negative ? -value : value;
    }
    return value;
}

bool quickDecimalValue(std::string_view text, double& value)
{
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* at = text.data();
    const char* const end = at + text.size();
    const bool negative = at < end && *at == '-';
    at += at < end && (*at == '-' || *at == '+');
    std::uint64_t digits = 0;
    int count = 0, afterPoint = 0;
    bool point = false;
    for (; at < end; ++at) {
        // Characters below '0' wrap to large unsigned values, so one comparison rejects both sides
        // of the digit range.
        const auto digit = static_cast<unsigned>(*at - '0');
        if (digit < 10) {
            digits = digits * 10 + digit;
            ++count;
            afterPoint += point;
        } else if (*at == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Up to 19 digits fit 64 bits, so the count reveals a wrapped sum that might look small.
    // Leading zeros count as well.
    if (count == 0 || count > 19 || afterPoint > 22 || digits >= (std::uint64_t{1} << 53))
        return false;
    // For "-0.125", digits is 125 and afterPoint 3: 125 / 1000, negated on the next line.
    value = static_cast<double>(digits) / kPowersOfTen[afterPoint];
    value = negative ? -value : value;
    return true;
}

// Stops at the first character that can't continue the number: "1.5e3" gives 3, at the e, and "-."
// gives 0 for want of a digit.
std::size_t quickNumberLength(std::string_view text)
{
    std::size_t at = !text.empty() && (text[0] == '-' || text[0] == '+');
    bool point = false, digits = false;
    for (; at < text.size(); ++at) {
        if (isDigit(text[at]))
            digits = true;
        else if (text[at] == '.' && !point)
            point = true;
        else
            break;
    }
    return digits ? at : 0;
}

char* writeMinusIntegerQuickly(std::string_view text, std::int64_t k, char* out)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    std::int64_t whole = 0;
    const char* const first = at;
    for (; at < end && isDigit(*at); ++at)
        whole = whole * 10 + (*at - '0');
    if (at - first > 18 || k < kLeastQuickK || whole < k || first == at)
        return nullptr;
    // For "5." this equals end, so the bare point is dropped from the output.
    const char* const fraction = at < end && *at == '.' ? at + 1 : at;
    for (at = fraction; at < end && isDigit(*at); ++at) {
    }
    if (at != end)
        return nullptr;
    // whole - k is not negative here and has at most 19 digits, so 20 bytes suffice.
    out = std::to_chars(out, out + 20, whole - k).ptr;
    if (fraction < end) { // digits after the point, as they stand
        *out++ = '.';
        copyShort(out, fraction, static_cast<std::size_t>(end - fraction));
        out += end - fraction;
    }
    return out;
}

bool appendMinusInteger(std::string_view text, std::int64_t k, std::string& out)
{
    Decimal number;
    if (!parse(text, number))
        return false;
    if (appendQuickly(number, k, out))
        return true;
    // value = digits * 10^-numberScale, exactly, as integers of digit strings.
    const std::string digits = std::string(number.integer) + std::string(number.fraction);
    // Digits after the point once the exponent is applied: 4 for "1.5e-3", -2 for "1.5e3", whose
    // digits "15" then need two zeros appended.
    const std::int64_t numberScale =
        static_cast<std::int64_t>(number.fraction.size()) - number.exponent;
    const std::int64_t scale = std::max<std::int64_t>(numberScale, 0);
    // Negating as unsigned also gives the right magnitude for the lowest 64-bit value, which has
    // no positive signed counterpart.
    const std::string kDigits =
        std::to_string(k < 0 ? -static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k));
    // Both as integers of `scale` digits after the point.
    const std::int64_t zerosAfterNumber = scale - numberScale;
    const std::int64_t width =
        std::max<std::int64_t>(static_cast<std::int64_t>(digits.size()) + zerosAfterNumber,
                               static_cast<std::int64_t>(kDigits.size()) + scale);
    // The text's own digits are there already; only those an exponent adds are capped.
    if (width > static_cast<std::int64_t>(text.size() + kMaxDigits))
        return false;
    std::string a = digits + std::string(static_cast<std::size_t>(zerosAfterNumber), '0');
    std::string b = kDigits + std::string(static_cast<std::size_t>(scale), '0');
    // Equal lengths are what the magnitude helpers rely on. "1.5e-3" minus 1 becomes "00015" and
    // "10000" at scale 4.
    a.insert(0, static_cast<std::size_t>(width) - a.size(), '0');
    b.insert(0, static_cast<std::size_t>(width) - b.size(), '0');

    // value - k = (sign a) + (-sign k) b
    const bool aNegative = number.negative;
    const bool bNegative = k > 0;
    std::string magnitude;
    bool negative = false;
    if (aNegative == bNegative) {
        magnitude = addMagnitudes(a, b);
        negative = aNegative;
    } else if (compareMagnitudes(a, b) >= 0) {
        magnitude = subtractMagnitudes(a, b);
        negative = aNegative;
    } else {
        // The larger magnitude goes first and gives the sign: "10000" - "00015" is "09985",
        // printed as -0.9985.
        magnitude = subtractMagnitudes(b, a);
        negative = bNegative;
    }
    // Leading zeros go, down to one digit before the point.
    const std::size_t keep = static_cast<std::size_t>(scale) + 1;
    const std::size_t firstNonZero = magnitude.find_first_not_of('0');
    const std::size_t drop =
        std::min(firstNonZero == std::string::npos ? magnitude.size() : firstNonZero,
                 magnitude.size() > keep ? magnitude.size() - keep : 0);
    magnitude.erase(0, drop);
    if (magnitude.size() < keep)
        magnitude.insert(0, keep - magnitude.size(), '0');
    // A zero result gets no minus sign: "-0.0" minus 0 gives "0.0".
    if (negative && magnitude.find_first_not_of('0') != std::string::npos)
        out += '-';
    const std::size_t integerDigits = magnitude.size() - static_cast<std::size_t>(scale);
    out.append(magnitude, 0, integerDigits);
    if (scale > 0) {
        out += '.';
        out.append(magnitude, integerDigits, std::string::npos);
    }
    return true;
}

int signMinusInteger(std::string_view text, std::int64_t k)
{
    std::string difference;
    // The difference is written out without an exponent, so it is zero exactly when it holds no
    // digit from 1 to 9.
    if (!appendMinusInteger(text, k, difference) ||
        difference.find_first_of("123456789") == std::string::npos)
        return 0;
    return difference[0] == '-' ? -1 : 1;
}

} // namespace quarnel::obj
