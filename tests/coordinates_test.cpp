// The texture-coordinate parser and formatter against the C runtime's own
// sscanf and printf, which they must match byte for byte and bit for bit.
#include "tiles/scanf_float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

using quarnel::tiles::Pair;

// Parses `afterVt` both ways from the same starting pair; answers a
// description of the difference, or "" when both agree.
std::string compareWithSscanf(const std::string& afterVt)
{
    Pair ours{7.5f, -3.25f};
    const int read = quarnel::tiles::scanCoordinateText(afterVt, ours);
    float u = 7.5f, v = -3.25f;
    const int scanned = std::sscanf(("vt" + afterVt).c_str(), "vt %f %f", &u, &v);
    auto same = [](float a, float b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    // sscanf answers EOF (-1) for a line that ends before its first number.
    if (same(ours.u, u) && same(ours.v, v) && read == std::max(scanned, 0))
        return "";
    char text[160];
    std::snprintf(text, sizeof text, "ours (%a, %a) of %d numbers, sscanf (%a, %a) of %d", ours.u,
                  ours.v, read, u, v, scanned);
    return text;
}

// No expected values are listed: whatever the C runtime makes of a text such as "1e 2" or "0x. 2"
// is the right answer. The cases go from plain numbers through broken signs, exponents and
// hexadecimal forms to infinities, NaN, overflow, underflow and rounding ties.
TEST(Coordinates, ReadTheLongestTextScanfAccepts)
{
    const char* cases[] = {
        " 0.25 0.75",
        "1.0 0.999",
        " 3.5 2.5 0.0",
        "-0.0 1",
        "",
        " ",
        "x 1",
        "1",
        "1 x",
        "\t\v\f\r 3 4",
        "1 2",
        "+1 -2",
        "+-1 2",
        "- 1 2",
        ". 2",
        "-. 2",
        ".5 .25",
        "5. 2.",
        "1.5.5 2",
        "1e5 2",
        "1E-5 2",
        "1e 2",
        "1e+ 2",
        "1e- 2",
        "1e+-1 2",
        "1ex 2",
        "1e5x 2",
        "1.5e3.2 7",
        ".e5 2",
        "e5 2",
        "0x 2",
        "-0x 2",
        "0x. 2",
        "0x.p1 2",
        "0xg 2",
        "0x1p 2",
        "0x1.8p1 3",
        "0X1P-2 0x.8",
        "0x1e2 3",
        "0x1p+ 2",
        "0xp3 2",
        "0x.p1 2",
        "-0Xp+1 2",
        "0xpz 2",
        "0x.pz 2",
        "00x1 2",
        "0 0",
        "007 08",
        "in 2",
        "inf 2",
        "-INF 2",
        "infi 2",
        "infinit 2",
        "infinity 2",
        "infinityy 2",
        "INFINITY 2",
        "infx 2",
        "nan 2",
        "-NaN 2",
        "nan(12) 2",
        "na 2",
        "n 2",
        "i 2",
        "1e38 1e39",
        "3.4028235e38 3.4028236e38",
        "1e-45 1e-46",
        "7e-46 1e-38",
        "1.4e-45 0",
        "1e99999999999999999999 -1e-99999999999999999",
        "0.1 0.2",
        "16777217 1",
        "16777216.5 1",
        "0.000000059604644775390625 0",
        "1.00000005960464477539062500000000001 2",
        "1.000000059604644775390625 2",
        "1.0000000596046447753906249999999999 2",
        "0.1000000000000000055511151231257827 1",
        "511.99999 511.9999",
        "0.0078125 0.5",
        "00000000000000000000000000000000000000000000000000000001.5 "
        "0."
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000001",
        "0x0."
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000001p0 "
        "0x1.fffffffffffffffffffffffffffffffffffffffffffffffffp127",
    };
    for (const char* text : cases)
        EXPECT_EQ(compareWithSscanf(text), "") << "vt" << text;
}

TEST(Coordinates, ReadDigitStringsAtTheRoundingEdgeAsScanfDoes)
{
    // Float midpoints written out exactly, and a hair above and below them,
    // in decimal and hexadecimal; these decide the last bit.
    std::mt19937 random(11);
    // The upper bound is the bit pattern of the largest finite float, so zero, subnormals and all
    // positive finite floats can be drawn.
    std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7fffffu);
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t pattern = bits(random);
        float low;
        std::memcpy(&low, &pattern, sizeof low);
        // A double has bits to spare for the exact midpoint of two neighbouring floats. Above the
        // largest float the neighbour is infinity, and the midpoint then prints as "inf".
        double midpoint =
            (static_cast<double>(low) + static_cast<double>(std::nextafter(low, INFINITY))) / 2;
        char text[1200];
        // The precision cycles through 1 to 120 digits, so the text is sometimes rounded well
        // before the midpoint and sometimes gives all of it.
        std::snprintf(text, sizeof text, " %.*g", 1 + i % 120, midpoint);
        EXPECT_EQ(compareWithSscanf(text), "") << "vt" << text;
        // 1100 digits are more than any double needs, so the expansion is exact, and the 1 after
        // its last digit lifts the text above the tie: 1.000000059604644775390625 becomes
        // 1.0000000596046447753906251.
        std::snprintf(text, sizeof text, " %.1100g1", midpoint);
        std::string above = text;
        // The added 1 has to land behind a decimal point. In "1.5e-08" it would change the
        // exponent, and in "16777217" it would make the number about ten times as large.
        if (above.find('e') == std::string::npos && above.find('.') != std::string::npos) {
            EXPECT_EQ(compareWithSscanf(above), "") << "vt" << above;
        }
        // The hexadecimal form is exact. 17 digits identify the double but can lie slightly to
        // either side of the tie.
        std::snprintf(text, sizeof text, " %a %.17g", midpoint, -midpoint);
        EXPECT_EQ(compareWithSscanf(text), "") << "vt" << text;
    }
}

TEST(Coordinates, ReadRandomTextsAsScanfDoes)
{
    // Zeros and points are repeated to make number-like texts more frequent.
    const char alphabet[] = "0123456789000...eEpPxX++--infatyINFATY  \t\n";
    std::mt19937 random(5);
    // sizeof counts the closing NUL as well, so the last usable index is two below it.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(0, 24);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += alphabet[pick(random)];
        // The text is cut at the first line end, as the parser is given what stands on one line;
        // without a line end, find gives npos and substr keeps everything.
        text = text.substr(0, text.find('\n'));
        ASSERT_EQ(compareWithSscanf(text), "") << "vt" << text;
    }
}

TEST(Coordinates, WriteNumbersAsPrintfWritesThem)
{
    // The values a tile file keeps lie in [0, 512), and -0.0.
    std::mt19937 random(3);
    // 0x44000000 is the bit pattern of 512.0f, and non-negative floats are ordered like their bit
    // patterns, so each draw lies in [0, 512). Drawing patterns instead of values brings up many
    // very small numbers.
    std::uniform_int_distribution<std::uint32_t> bits(0, 0x44000000u - 1);
    char ours[quarnel::tiles::kMaxLineSize + 1];
    char theirs[128];
    // ASSERT_EQ returns from this lambda only, so the loops below go on after a difference.
    auto check = [&](float u, float v) {
        std::size_t size = quarnel::tiles::formatCoordinateLine({u, v}, ours);
        std::snprintf(theirs, sizeof theirs, "vt %f %f\n", u, v);
        ASSERT_EQ(std::string(ours, size), theirs) << std::hexfloat << u << " " << v;
    };
    for (int i = 0; i < 300000; ++i) {
        std::uint32_t a = bits(random), b = bits(random);
        float u, v;
        std::memcpy(&u, &a, sizeof u);
        std::memcpy(&v, &b, sizeof v);
        check(u, v);
    }
    // Any pattern may come up here, infinities included; NaN alone is skipped. Passing -u as the
    // second number tests both signs. The longest line has two numbers of up to 47 characters
    // each, which fits in `theirs`.
    std::uniform_int_distribution<std::uint32_t> anyBits(0, 0xffffffffu);
    for (int i = 0; i < 100000; ++i) {
        std::uint32_t a = anyBits(random);
        float u;
        std::memcpy(&u, &a, sizeof u);
        if (!std::isnan(u))
            check(u, -u);
    }
    // For example, k = 512 gives 0.0078125, exactly halfway between 0.007812 and 0.007813, so the
    // formatter has to break the tie as printf does.
    for (int k = 0; k < (1 << 16); ++k) // every multiple of 2^-16 in [0, 1): many ties
        check(static_cast<float>(k) / 65536.0f, 511.0f + static_cast<float>(k) / 65536.0f);
    check(-0.0f, 0.0f);
    // Not kept in a tile, but formatted the same should it ever be.
    check(3.4028235e38f, -1e-45f);
}

// Lines in the form "vt %f %f" writes for numbers below 10 are read without
// the general scanner and copied to the tile files as they stand: they must
// read as sscanf reads them and be exactly what formatCoordinateLine writes.
TEST(Coordinates, LinesInWrittenFormReadAsScanfAndWriteBackUnchanged)
{
    auto check = [](const std::string& afterVt) {
        Pair pair{7.5f, -3.25f};
        ASSERT_TRUE(quarnel::tiles::scanWrittenCoordinates(afterVt, pair)) << "vt" << afterVt;
        ASSERT_EQ(compareWithSscanf(afterVt), "") << "vt" << afterVt;
        // compareWithSscanf tests only the general scanner, so the pair from the quick reader is
        // compared with that scanner's result here; together the two checks tie the quick reader
        // to sscanf.
        Pair scanned{7.5f, -3.25f};
        quarnel::tiles::scanCoordinateText(afterVt, scanned);
        ASSERT_EQ(std::memcmp(&pair, &scanned, sizeof pair), 0) << "vt" << afterVt;
        char line[quarnel::tiles::kMaxLineSize];
        std::size_t size = quarnel::tiles::formatCoordinateLine(pair, line);
        ASSERT_EQ(std::string(line, size), "vt" + afterVt + "\n");
    };
    // Millionths across 0 to 10, every one near the ends and near each
    // power of two, where a float's spacing changes.
    auto text = [](std::uint32_t u, std::uint32_t v) {
        // text(1234567, 5) gives " 1.234567 0.000005"; the padding keeps six decimals even for
        // small remainders.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " %u.%06u %u.%06u", u / 1000000, u % 1000000,
                      v / 1000000, v % 1000000);
        return std::string(buffer);
    };
    // v runs down while u runs up, so the two numbers of a line differ: m = 97 gives " 0.000097
    // 9.999902".
    for (std::uint32_t m = 0; m < 10000000; m += 97)
        check(text(m, 9999999 - m));
    for (std::uint32_t edge : {0u, 1000000u, 2000000u, 4000000u, 8000000u, 9998000u})
        for (std::uint32_t m = edge; m < edge + 2000; ++m)
            check(text(m, m > 0 ? m - 1 : 0));

    // Anything else goes to the general scanner, the pair untouched.
    // clang-format off
    const std::string others[] = {
        " 0.500000 0.500000 ",  " 0.500000  0.500000", "  0.500000 0.500000",
        " 10.000000 0.500000",  " 0.500000 10.000000", " 0.50000 0.500000",
        " 0.500000 0.5000000",  " -0.500000 0.500000", " +0.500000 0.500000",
        " 0,500000 0.500000",   " 0.500000\t0.500000", "\t0.500000 0.500000",
        " 0.50000a 0.500000",   " 0.500000 0.5e0000",  " 0.500000 0.500000x",
        " 0.5000000.500000 ",   " a.500000 0.500000",  " 0.500000 0.50\x80" "00",
        std::string(" 0.500000 0.50\0" "000", 18), "",
    };
    // clang-format on
    for (const std::string& other : others) {
        // A reader that stored u before it failed on v would be caught by the checks on this pair.
        Pair pair{7.5f, -3.25f};
        EXPECT_FALSE(quarnel::tiles::scanWrittenCoordinates(other, pair)) << "vt" << other;
        EXPECT_EQ(pair.u, 7.5f);
        EXPECT_EQ(pair.v, -3.25f);
    }
}

// The tile number is floor(u) * 512 + floor(v), or -1 outside the grid. -0.0 still belongs to tile
// 0, while -1e-30 floors to -1 and falls outside. 3e9 does not fit an int, so the range has to be
// judged before any conversion.
TEST(Coordinates, TileIsTheFloorOfEachNumberWithinTheGrid)
{
    struct Case {
        Pair pair;
        int tile;
    } cases[] = {
        {{0.25f, 0.75f}, 0},
        {{1.0f, 0.999f}, 512},
        {{3.5f, 2.5f}, 3 * 512 + 2},
        {{-0.0f, -0.0f}, 0},
        {{511.99997f, 511.5f}, 511 * 512 + 511},
        {{512.0f, 0.5f}, -1},
        {{0.5f, -1e-30f}, -1},
        {{NAN, 0.5f}, -1},
        {{0.5f, INFINITY}, -1},
        {{3e9f, 0.5f}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quarnel::tiles::tileOf(c.pair), c.tile) << c.pair.u << " " << c.pair.v;
}

} // namespace
