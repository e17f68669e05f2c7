// quarnel-unpack's parts: the exact move of a coordinate's text, the map
// statements of an MTL, the OBJ lines as read, and which outputs use an element.
#include "obj/decimal_text.h"
#include "obj/lines.h"
#include "obj/mtl_statements.h"
#include "support.h"
#include "tiles/text_mode.h"
#include "unpack/element_use.h"
#include "unpack/face_tile.h"
#include "unpack/materials.h"
#include "unpack/mesh_scan.h"
#include "unpack/unpack_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace quarnel::unpack;
using namespace quarnel::obj;

// A folder of this run's own under the temporary folder, so that runs at
// once (of several builds, or worktrees) never share one.
std::filesystem::path scratchFolder(const std::string& name)
{
    static const std::string run =
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return std::filesystem::temp_directory_path() / (name + "." + run);
}

std::string minus(std::string_view text, std::int64_t k)
{
    std::string out;
    return appendMinusInteger(text, k, out) ? out : "refused";
}

// `folder` made afresh, holding mesh.obj with `mesh`; the options of a quiet
// unpack of it.
UnpackOptions quietUnpackOf(const std::filesystem::path& folder, const std::string& mesh)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "mesh.obj", std::ios::binary) << mesh;
    UnpackOptions options;
    options.mesh = (folder / "mesh.obj").string();
    options.quiet = true;
    return options;
}

// `text` with each LF made CR LF.
std::string withCrLf(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(DecimalText, SubtractsAnIntegerWithoutLosingADigit)
{
    struct Case {
        const char* label;
        const char* text;
        std::int64_t k;
        const char* expected;
    };
    const Case cases[] = {
        {"the issue's example", "1.103456789", 1, "0.103456789"},
        {"digits beyond double", "3.14159265358979323846264338327950288", 3,
         "0.14159265358979323846264338327950288"},
        {"trailing zeros kept", "2.500000", 2, "0.500000"},
        {"into a lower tile", "0.25", 1, "-0.75"},
        {"a negative tile", "-0.25", -1, "0.75"},
        {"an integer", "7", 3, "4"},
        {"exactly the border", "1.0", 1, "0.0"},
        {"a negative zero result", "-1.0", -1, "0.0"},
        {"plus sign", "+1.5", 1, "0.5"},
        {"point first", ".5", -2, "2.5"},
        {"point last", "5.", 4, "1"},
        {"exponent moves the point", "1.5E+0", 1, "0.5"},
        {"small exponent", "1.5e-3", 1, "-0.9985"},
        {"large exponent", "1.25e2", 100, "25"},
        {"upper case exponent with a sign", "15E-1", 1, "0.5"},
        {"leading zeros", "0001.75", 1, "0.75"},
        {"a tile far out", "123456.5", 123456, "0.5"},
        {"no number", "abc", 1, "refused"},
        {"hexadecimal", "0x1p0", 1, "refused"},
        {"infinity", "inf", 1, "refused"},
        {"exponent without digits", "1e", 1, "refused"},
        {"two points", "1.2.3", 1, "refused"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minus(c.text, c.k), c.expected) << c.label;
    // Numbers of any length, in every form, move exactly; only an exponent
    // that would add thousands of digits beyond the text is refused.
    const std::string twos(5000, '2'), sevens(4999, '7');
    EXPECT_EQ(minus("1." + twos + "e0", 1), "0." + twos);
    EXPECT_EQ(minus("-0." + twos, -1), "0." + sevens + "8");
    EXPECT_EQ(minus("+1" + twos + "e-5000", 1), "0." + twos);
    EXPECT_EQ(minus("1e-5000", 1), "refused");
}

TEST(DecimalText, ReadsValuesAsDoublesAndRefusesTheRest)
{
    EXPECT_EQ(decimalValue("1.103456789"), 1.103456789);
    EXPECT_EQ(decimalValue("+2.5e-1"), 0.25);
    EXPECT_EQ(decimalValue("1e999"), HUGE_VAL);
    EXPECT_EQ(decimalValue("-1e-999"), -0.0);
    EXPECT_EQ(decimalValue("1" + std::string(400, '0')), HUGE_VAL);
    EXPECT_EQ(decimalValue("0." + std::string(400, '0') + "1e50"), 0.0);
    EXPECT_TRUE(std::isnan(decimalValue("nan")));
    EXPECT_TRUE(std::isnan(decimalValue("0x10")));
}

// The quick readings of a number either refuse it or give exactly what the
// general ones give, at each of their limits.
TEST(DecimalText, TheQuickWaysRefuseOrAgreeWithTheGeneralOnes)
{
    struct Value {
        const char* text;
        bool quick;
    };
    const Value values[] = {
        {"1.103456789", true},
        {"-0.0", true},
        {"+5", true},
        {".5", true},
        {"5.", true},
        {"9007199254740991", true},
        {"9007199254740993", false},
        {".0000000000000000001", true},
        {"0.0000000000000000001", false},
        {"1e5", false},
        {".", false},
        {"1.2.3", false},
    };
    for (const Value& c : values) {
        double value = 1.0;
        ASSERT_EQ(quickDecimalValue(c.text, value), c.quick) << c.text;
        if (c.quick) {
            EXPECT_EQ(value, decimalValue(c.text)) << c.text;
            EXPECT_EQ(std::signbit(value), std::signbit(decimalValue(c.text))) << c.text;
        }
    }
    struct Move {
        const char* text;
        std::int64_t k;
        bool quick;
    };
    const Move moves[] = {
        {"1.103456789", 1, true},
        {"5.", 4, true},
        {"7", 3, true},
        {"2.500000", 2, true},
        {"123456789012345678.5", 1, true},
        {"1234567890123456789.5", 1, false},
        {"0.25", 1, false},
        {"-1.5", -2, false},
        {"+1.5", 1, false},
        {"1e3", 0, false},
        {".5", 0, false},
        {"0.103456789", -2, true}, // up, as quarnel-pack moves
        {"999999999999999999.5", -1, true},
        {"0.5", -(std::int64_t{1} << 62) - 1, false},
    };
    for (const Move& c : moves) {
        char out[64];
        const char* end = writeMinusIntegerQuickly(c.text, c.k, out);
        ASSERT_EQ(end != nullptr, c.quick) << c.text;
        if (end) {
            EXPECT_EQ(std::string(static_cast<const char*>(out), end), minus(c.text, c.k))
                << c.text;
        }
    }
}

TEST(Materials, SplitsMapStatementsIntoOptionsAndFileName)
{
    struct Case {
        const char* statement;
        const char* before;
        const char* file;
    };
    const Case cases[] = {
        {"map_Kd tex.png", "map_Kd ", "tex.png"},
        {"map_Kd -s 1 1 textures/a b.png", "map_Kd -s 1 1 ", "textures/a b.png"},
        {"norm -bm 0.5 -clamp on n.<UDIM>.png", "norm -bm 0.5 -clamp on ", "n.<UDIM>.png"},
        {"bump -o 0.1 0.2 0.3 -mm 0 1 b.png", "bump -o 0.1 0.2 0.3 -mm 0 1 ", "b.png"},
        {"refl -type sphere r.png", "refl -type sphere ", "r.png"},
    };
    for (const Case& c : cases) {
        std::string_view before, file;
        ASSERT_TRUE(splitMapStatement(c.statement, before, file)) << c.statement;
        EXPECT_EQ(before, c.before) << c.statement;
        EXPECT_EQ(file, c.file) << c.statement;
    }
    std::string_view before, file;
    EXPECT_FALSE(splitMapStatement("map_Kd -s 1 1", before, file));
    EXPECT_TRUE(isMapKeyword("MAP_KD"));
    EXPECT_TRUE(isMapKeyword("disp"));
    EXPECT_FALSE(isMapKeyword("Kd"));
}

TEST(Materials, FindsAConcreteTileNumberOnlyBetweenSeparators)
{
    EXPECT_EQ(concreteTileNumber("tex.1001.png"), 4u);
    EXPECT_EQ(concreteTileNumber("dir.1001/tex_1100.png"), 13u);
    EXPECT_EQ(concreteTileNumber("tex-1050-a.png"), 4u);
    EXPECT_EQ(concreteTileNumber("tex1001.png"), std::string_view::npos);
    EXPECT_EQ(concreteTileNumber("tex.1101.png"), std::string_view::npos);
    EXPECT_EQ(concreteTileNumber("tex.10011.png"), std::string_view::npos);
    EXPECT_EQ(concreteTileNumber("1001.png"), std::string_view::npos);
}

// The lines LineReader hands out of `text`, through a buffer of `size` bytes.
std::vector<std::pair<std::uint64_t, std::string>> linesOf(const std::string& text,
                                                           std::size_t size)
{
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    LineReader reader(file, size);
    std::vector<std::pair<std::uint64_t, std::string>> lines;
    std::string_view line;
    while (reader.next(line))
        lines.emplace_back(reader.lineNumber(), std::string(line));
    std::fclose(file);
    return lines;
}

TEST(ObjLines, JoinsContinuationsAndCountsPhysicalLines)
{
    const std::string longLine = "# " + std::string(100, 'x') + "\n";
    for (std::size_t size : {4u, 16u, 1u << 20}) {
        const auto lines = linesOf("f 1 2 \\\n 3\n" + longLine + "vt 0.5 0.5", size);
        ASSERT_EQ(lines.size(), 3u) << size;
        EXPECT_EQ(lines[0], std::make_pair(std::uint64_t{1}, std::string("f 1 2 \\\n 3\n")));
        EXPECT_EQ(lines[1], std::make_pair(std::uint64_t{3}, longLine));
        EXPECT_EQ(lines[2], std::make_pair(std::uint64_t{4}, std::string("vt 0.5 0.5")));
    }
}

// Lines longer than the buffer that no pass reads are handed out as their
// head and line end, the rest passed over; lines the passes read come whole.
// Line numbers and text offsets stay those of the whole text.
TEST(ObjLines, PassesOverLongLinesNoPassReads)
{
    const std::string filler(5000, 'x'), nuls(5000, '\0');
    const std::string lines[] = {
        "# " + filler + "\n",                    // a comment
        "# " + filler + " \\\n" + filler + "\n", // a comment going on in the next line
        "unknown " + filler + "\n",              // a statement of no keyword the passes know
        nuls + "\n",                             // bytes that are no text
        "f " + std::string(2500, '1') + std::string(2500, ' ') + "\n", // read whole
        "\t\t" + std::string(3000, ' ') + "g a\n",                     // a keyword may come
        "vt 0.5 0.5",
    };
    const bool passed[] = {true, true, true, true, false, false, false};
    std::string text;
    for (const std::string& line : lines)
        text += line;
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    LineReader reader(file, 1024);
    reader.passOverLongLines();
    std::string_view line;
    std::uint64_t offset = 0, number = 1;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        ASSERT_TRUE(reader.next(line)) << i;
        const std::string& whole = lines[i];
        EXPECT_EQ(reader.textOffset(line), offset) << i;
        EXPECT_EQ(reader.lineNumber(), number) << i;
        if (passed[i]) {
            EXPECT_LT(line.size(), 1024u) << i;
            EXPECT_EQ(line.substr(0, LineReader::kKeptHead), whole.substr(0, LineReader::kKeptHead))
                << i;
            EXPECT_EQ(line.substr(line.size() - 2), whole.substr(whole.size() - 2)) << i;
        } else {
            EXPECT_EQ(line, whole) << i;
        }
        offset += whole.size();
        number += static_cast<std::uint64_t>(std::count(whole.begin(), whole.end(), '\n'));
        EXPECT_EQ(reader.textPosition(), offset) << i;
    }
    EXPECT_FALSE(reader.next(line));
    std::fclose(file);
}

// Lines of every length up to a few windows of 64 bytes, some going on in the
// next (also after a CR), read through buffers of several sizes: the same
// lines, numbered as a plain split numbers them.
TEST(ObjLines, HandsOutTheLinesOfAPlainSplitWhateverTheirLengths)
{
    std::string text;
    for (std::size_t length = 0; length < 200; ++length) {
        text += "v" + std::string(length, 'x');
        text += length % 7 == 3 ? "\\\n" : length % 11 == 5 ? "\\\r\n" : "\n";
    }
    text += "f 1 2 3"; // the last line without a line end
    // What text mode makes of it, split where a line does not go on.
    std::string read = text;
    if (quarnel::tiles::textFilesEndLinesWithCrLf())
        for (std::size_t at; (at = read.find("\r\n")) != std::string::npos;)
            read.erase(at, 1);
    std::vector<std::pair<std::uint64_t, std::string>> expected;
    std::uint64_t physical = 1;
    for (std::size_t begin = 0; begin < read.size();) {
        std::size_t end = begin, lines = 0;
        for (;;) {
            const std::size_t lf = read.find('\n', end);
            if (lf == std::string::npos) {
                end = read.size();
                ++lines;
                break;
            }
            ++lines;
            end = lf + 1;
            std::size_t textEnd = lf;
            if (textEnd > begin && read[textEnd - 1] == '\r')
                --textEnd;
            if (!(textEnd > begin && read[textEnd - 1] == '\\'))
                break;
        }
        expected.emplace_back(physical, read.substr(begin, end - begin));
        physical += lines;
        begin = end;
    }
    for (std::size_t size : {4u, 64u, 100u, 1000u, 1u << 20})
        EXPECT_EQ(linesOf(text, size), expected) << size;
}

// Indices of every width, eight digits a step and one at a time beyond.
TEST(ObjLines, ReadsIndicesOfEveryWidth)
{
    std::vector<Corner> corners;
    std::string digits;
    for (int width = 1; width <= 19; ++width) {
        digits += static_cast<char>('0' + width % 10);
        const std::int64_t value = std::stoll(digits);
        for (const std::string& line :
             {" " + digits + "/" + digits + "/-" + digits + "\n", " " + digits}) {
            Words words(line);
            ASSERT_TRUE(readCorners(words, corners)) << line;
            ASSERT_EQ(corners.size(), 1u) << line;
            EXPECT_EQ(corners[0].v, value) << line;
            if (line.size() > digits.size() + 1) {
                EXPECT_EQ(corners[0].vt, value) << line;
                EXPECT_EQ(corners[0].vn, -value) << line;
            }
        }
    }
    for (const char* beyond : {" 9223372036854775808", " 12345678901234567890/1"}) {
        Words words(beyond);
        EXPECT_FALSE(readCorners(words, corners)) << beyond;
    }
}

// The quick reading of a `vt` line refuses it or gives the general reading.
TEST(ObjLines, ReadsCoordinatesQuicklyOrRefuses)
{
    struct Case {
        const char* line;
        bool quick;
    };
    const Case cases[] = {
        {"vt 0.5 0.25\n", true},
        {"vt\t1.103456 -2.5\r\n", true},
        {"vt 1234567.1234567 0\n", true},
        {"vt 0.5 0.5 0.0 # w\n", true},
        {"vt 5. .5", true},
        {"vt 12345678.5 1\n", false},
        {"vt 0.12345678 1\n", false},
        {"vt 1.5\n", false},
        {"vt 1.5#c 2\n", false},
        {"vt 1e3 2\n", false},
        {"vt 1 2", false}, // shorter than eight bytes
        {"vt 0.5\\ 0.5\n", false},
        {"vt 0.5 0.5\\\n", false},
    };
    for (const Case& c : cases) {
        double u = 0.0, v = 0.0;
        ASSERT_EQ(readCoordinateValuesQuickly(c.line, 2, u, v), c.quick) << c.line;
        if (!c.quick)
            continue;
        Words words(c.line);
        readKeyword(words);
        const CoordinateText text = readCoordinateText(words);
        EXPECT_EQ(u, decimalValue(text.u)) << c.line;
        EXPECT_EQ(v, decimalValue(text.v)) << c.line;
    }
}

TEST(ElementUse, KeepsOneIndexPerOutputThatUsesAnElement)
{
    ElementUse use;
    for (int i = 0; i < 3; ++i)
        use.append();
    use.add(0, 2);
    use.add(1, 2);
    use.add(1, 5);
    use.add(1, 1);
    use.add(1, 5);
    use.prepareIndices();
    std::vector<std::uint32_t> outputs;
    std::uint32_t next = 10;
    use.forEach(1, [&](std::uint32_t output, std::uint32_t& index) {
        outputs.push_back(output);
        index = next++;
    });
    use.forEach(0, [&](std::uint32_t, std::uint32_t& index) { index = 99; });
    EXPECT_EQ(outputs, (std::vector<std::uint32_t>{1, 2, 5}));
    EXPECT_EQ(use.indexIn(1, 5), 12u);
    EXPECT_EQ(use.indexIn(0, 2), 99u);
    EXPECT_EQ(use.indexIn(0, 5), ElementUse::kNone);
    EXPECT_FALSE(use.used(2));
}

// The second pass trusts what the first found of the mesh: changed in
// between, the mesh is refused and nothing is written, whatever the change.
// The tile of a face from the four-byte numbers the first pass keeps: what
// the doubles give, or unknown where the kept numbers lie too near a border
// to tell (then the doubles are read again).
TEST(FaceTile, KeptNumbersTellTheTileOfTheDoublesOrSayTheyCannot)
{
    struct Case {
        const char* label;
        std::vector<const char*> u, v;
        bool told;
    };
    const Case cases[] = {
        {"inside a tile", {"1.103456789", "1.9", "1.25"}, {"0.5", "0.1", "0.75"}, true},
        {"exact numbers on the borders", {"1.0", "2.0", "1.5"}, {"0", "1", "0.5"}, true},
        {"across a border, mean well inside", {"0.9", "1.4", "1.6"}, {"0.5", "0.5", "0.5"}, true},
        {"a negative tile", {"-0.3", "-0.6", "-0.9"}, {"2.1", "2.2", "2.3"}, true},
        {"across a border, mean on it",
         {"0.7", "1.3", "0.7", "1.3"},
         {"0.5", "0.5", "0.5", "0.5"},
         false},
        {"all just below a border",
         {"0.99999999", "0.99999999", "0.99999999"},
         {"0.5", "0.5", "0.5"},
         false},
        {"no number", {"nan", "0.5", "0.5"}, {"0.5", "0.5", "0.5"}, true},
        {"beyond what a float comes near",
         {"1e300", "-1e300", "0.5"},
         {"0.5", "0.5", "0.5"},
         false},
        {"beyond double", {"1e999", "0.5", "0.5"}, {"0.5", "0.5", "0.5"}, false},
        {"far out, exactly", {"1073741824", "1073741824", "1073741824"}, {"0", "0", "0"}, true},
    };
    for (const Case& c : cases) {
        std::vector<double> u, v;
        std::vector<float> keptU, keptV;
        for (std::size_t i = 0; i < c.u.size(); ++i) {
            u.push_back(decimalValue(c.u[i]));
            v.push_back(decimalValue(c.v[i]));
            keptU.push_back(keepNumber(u.back()));
            keptV.push_back(keepNumber(v.back()));
        }
        const FaceTile exact = faceTile(u, v), kept = faceTileFromKept(keptU, keptV);
        ASSERT_NE(exact.kind, FaceTile::unknown) << c.label;
        EXPECT_EQ(kept.kind != FaceTile::unknown, c.told) << c.label;
        if (kept.kind == FaceTile::unknown)
            continue;
        EXPECT_EQ(kept.kind, exact.kind) << c.label;
        if (exact.kind == FaceTile::tiled) {
            EXPECT_EQ(kept.u, exact.u) << c.label;
            EXPECT_EQ(kept.v, exact.v) << c.label;
            EXPECT_EQ(kept.crossing, exact.crossing) << c.label;
        }
    }
}

// Faces whose tile the kept numbers cannot tell wait for the doubles, read
// again: they land in the tile the rule gives, in their place, count as
// crossing where they cross, and number their tiles where they stand (the
// MTL's order), as the doubles alone would.
TEST(Unpack, FacesOnATileBorderGetTheTileOfTheirDoubles)
{
    namespace fs = std::filesystem;
    const fs::path folder = scratchFolder("quarnel-unpack-border");
    UnpackOptions options = quietUnpackOf(
        folder, "v 0 0 0\nvt 0.7 0.5\nvt 1.3 0.5\nvt 0.99999999 0.5\nvt 1.6 0.5\nusemtl m\n"
                "f 1/3 1/3 1/3\nf 1/4 1/4 1/4\nf 1/1 1/2 1/1 1/2\nf 1/4 1/4 1/4\n");
    ASSERT_EQ(runUnpack(options), kWritten);
    // The files as written, the line ends of the platform's text mode aside.
    auto read = [&](const char* name) {
        std::ifstream file(folder / "mesh_unpacked" / name, std::ios::binary);
        std::string text;
        for (char c : std::string{std::istreambuf_iterator<char>(file), {}})
            if (c != '\r')
                text += c;
        return text;
    };
    EXPECT_EQ(read("mesh.obj"),
              "mtllib mesh.mtl\nv 0 0 0\nvt -0.3 0.5\nvt 0.3 0.5\nvt 0.99999999 0.5\n"
              "vt 0.6 0.5\nusemtl m_1001\nf 1/3 1/3 1/3\nusemtl m_1002\nf 1/4 1/4 1/4\n"
              "f 1/1 1/2 1/1 1/2\nf 1/4 1/4 1/4\n");
    const std::string mtl = read("mesh.mtl");
    EXPECT_LT(mtl.find("newmtl m_1001"), mtl.find("newmtl m_1002")) << mtl;
    options.crossing = Crossing::fail;
    EXPECT_EQ(runUnpack(options), kCrossingFaces);
    fs::remove_all(folder);
}

TEST(Unpack, AMeshChangedBetweenThePassesWritesNothing)
{
    namespace fs = std::filesystem;
    const fs::path folder = scratchFolder("quarnel-unpack-changed");
    const std::string mesh = "v 0 0 0\nvt 1.5 0.5\nvt 0.5 0.5\nf 1/1 1/1 1/1\nf 1/2 1/2 1/2\n";
    struct Change {
        const char* label;
        std::string text;
    };
    const Change changes[] = {
        {"a face more", mesh + "f 1/2 1/2 1/2\n"},
        {"a coordinate more", mesh + "vt 3.5 3.5\n"},
        {"a new material", mesh + "usemtl other\nf 1/1 1/1 1/1\n"},
        {"fewer faces", "v 0 0 0\nvt 1.5 0.5\nf 1/1 1/1 1/1\n"},
        {"a face into another tile, same size", "v 0 0 0\nvt 1.5 0.5\nvt 2.5 0.5\n"
                                                "f 1/1 1/1 1/1\nf 1/2 1/2 1/2\n"},
    };
    for (const Change& change : changes) {
        UnpackOptions options = quietUnpackOf(folder, mesh);
        options.betweenPasses = [&] {
            std::ofstream(folder / "mesh.obj", std::ios::binary) << change.text;
        };
        EXPECT_EQ(runUnpack(options), kMeshUnreadable) << change.label;
        // Not even the folder the run made.
        EXPECT_FALSE(fs::exists(folder / "mesh_unpacked")) << change.label;
    }
    fs::remove_all(folder);
}

// Every writing pass compares the bytes it reads with those the first pass
// read, part by part, whatever the times say: a rewrite in place at the same
// size with the times held still stops the run; a change of the mesh's
// names or times alone, and a leftover that is only another name of it
// (removed), do not. Parts of several pieces (64 KiB) each, on threads and
// read by one reader from the start.
TEST(Unpack, EveryPassComparesWhatItReadsWithWhatTheFirstRead)
{
    namespace fs = std::filesystem;
    namespace testing = quarnel::testing;
    const fs::path folder = scratchFolder("quarnel-unpack-content");
    // Faces all through, so that every pass reads every part.
    std::string mesh = "v 0 0 0\n";
    for (int i = 1; i <= 15000; ++i) {
        const std::string k = std::to_string(i);
        mesh +=
            (i % 2 ? "vt 0.5 0.5\nf 1/" : "vt 1.5 0.5\nf 1/") + k + " 1/" + k + " 1/" + k + "\n";
    }
    const std::string meshPath = (folder / "mesh.obj").string();
    // A digit of a coordinate changed (vt 1.5 0.7), leaving its face in its tile.
    auto changedAt = [&](std::size_t at) {
        std::string changed = mesh;
        changed[changed.find("vt ", at) + 9] = '7';
        return changed;
    };
    struct Case {
        const char* label;
        std::function<void()> change;
        bool written;
    };
    const Case cases[] = {
        {"rewritten in place, its times kept, a byte in a middle part",
         [&] { testing::rewriteKeepingTimes(meshPath, changedAt(mesh.size() / 2)); }, false},
        {"rewritten in place, its times kept, a byte of the first piece",
         [&] { testing::rewriteKeepingTimes(meshPath, changedAt(10)); }, false},
        {"rewritten in place, its times kept, its last byte",
         [&] {
             std::string changed = mesh;
             changed.back() = ' ';
             testing::rewriteKeepingTimes(meshPath, changed);
         },
         false},
        {"touched: its times changed alone", [&] { testing::ageFile(meshPath, 10); }, true},
        {"given another name, which then goes",
         [&] {
             fs::create_hard_link(meshPath, folder / "second.obj");
             fs::remove(folder / "second.obj");
         },
         true},
    };
    for (const char* layout : {"materials", "files"})
        for (unsigned threads : {1u, 3u})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.label) + ", " + layout + ", " + std::to_string(threads) +
                             " threads");
                UnpackOptions options = quietUnpackOf(folder, mesh);
                options.layout = *layoutNamed(layout);
                options.threads = threads;
                options.leastPart = 100000; // 3 parts
                options.json = true;
                testing::ageFile(meshPath, 100); // a rewrite now would get another time
                options.betweenPasses = c.change;
                ::testing::internal::CaptureStdout();
                const int status = runUnpack(options);
                const std::string manifest = ::testing::internal::GetCapturedStdout();
                if (c.written) {
                    EXPECT_EQ(status, kWritten) << manifest;
                } else {
                    EXPECT_EQ(status, kMeshUnreadable);
                    EXPECT_NE(manifest.find("\"kind\": \"mesh_changed\""), std::string::npos)
                        << manifest;
                    EXPECT_FALSE(fs::exists(folder / "mesh_unpacked"));
                }
            }
    // A leftover of a killed run that is only another name of the mesh goes,
    // and the run goes on.
    UnpackOptions options = quietUnpackOf(folder, mesh);
    fs::create_directories(folder / "mesh_unpacked");
    const fs::path leftover = folder / "mesh_unpacked" / ".~unpack.abc123";
    fs::create_hard_link(meshPath, leftover);
    testing::ageFile(leftover.string(), testing::kLeftoverSeconds);
    EXPECT_EQ(runUnpack(options), kWritten);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(testing::readFile(meshPath), mesh);
    fs::remove_all(folder);
}

// Where every element keeps its indices, the second pass reads only the
// lines that differ (texture coordinates, materials, groups, the elements
// where the material changes) and copies the text between them. A tail of
// more ranges than are kept makes it read every line: both write the same.
TEST(Unpack, CopyingBetweenTheLinesThatDifferWritesWhatReadingEveryLineWrites)
{
    namespace fs = std::filesystem;
    const fs::path folder = scratchFolder("quarnel-unpack-ranges");
    struct Case {
        const char* label;
        std::string mesh;
    };
    const std::string objects = "mtllib a.mtl\n# two objects\no a\nusemtl m\nv 0 0 0\n"
                                "vt 0.5 0.5\nvt 0.25 0.5\nvn 0 0 1\ns 1\nf 1/1/1 1/2/1 1/1/1\n"
                                "f 1/2/1 1/1/1 1/2/1\no b\nusemtl n\nvt 1.5 0.5\nvt 1.25 0.5\n"
                                "f 1/3/1 1/4/1 1/3/1\nf 1/4/1 1/3/1 1/4/1\n";
    const Case cases[] = {
        {"objects, materials, normals, comments", objects},
        {"CR LF", withCrLf(objects)},
        {"faces alternating tiles", "v 0 0 0\nvt 0.5 0.5\nvt 1.5 0.5\nf 1/1 1/1 1/1\n"
                                    "f 1/2 1/2 1/2\nf 1/2 1/2 1/2\nf 1/1 1/1 1/1\n"},
        {"groups within a run of faces", "v 0 0 0\nvt 1.5 0.5\nusemtl m\nf 1/1 1/1 1/1\n"
                                         "g x\nf 1/1 1/1 1/1\ns off\nf 1/1 1/1 1/1\n"},
        {"lines, points and untextured faces among faces",
         "v 0 0 0\nv 1 0 0\nvt 1.5 0.5\nf 1/1 2/1 1/1\nl 1 2\np 1\nf 1 2 1\n"
         "f 1/1 2/1 1/1\n"},
        {"a face that waits for its doubles", "v 0 0 0\nvt 0.7 0.5\nvt 1.3 0.5\nvt 1.6 0.5\n"
                                              "f 1/3 1/3 1/3\nf 1/1 1/2 1/1 1/2\nf 1/3 1/3 1/3\n"},
        {"continued lines", "v 0 0 0\nvt 1.5 \\\n0.5\nf 1/1 \\\n1/1 1/1\nf 1/1 1/1 1/1\n"},
        {"coordinates after faces, one unused, usemtl again",
         "mtllib a.mtl\nmtllib b.mtl\nv 0 0 0\nvt 2.5 0.5\nusemtl m\nf 1/1 1/1 1/1\nvt 9 9\n"
         "vt 0.5 3.5\nusemtl m\nf 1/3 1/3 1/3\nf 1/1 1/1 1/1\n"},
    };
    // g lines between vertices: each a range of its own.
    std::string tail;
    for (int i = 0; i < 70000; ++i)
        tail += "g t\nv 0 0 0\n";
    auto unpack = [&](const std::string& mesh) {
        EXPECT_EQ(runUnpack(quietUnpackOf(folder, mesh)), kWritten);
        std::ifstream file(folder / "mesh_unpacked" / "mesh.obj", std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(file), {}};
    };
    for (const Case& c : cases) {
        const std::string copied = unpack(c.mesh);
        EXPECT_NE(copied.find("usemtl"), std::string::npos) << c.label;
        // On Windows the tail's lines are written with CR LF.
        const std::string writtenTail =
            quarnel::tiles::textFilesEndLinesWithCrLf() ? withCrLf(tail) : tail;
        const std::string whole = unpack(c.mesh + tail);
        ASSERT_GE(whole.size(), writtenTail.size()) << c.label;
        const std::size_t cut = whole.size() - writtenTail.size();
        EXPECT_TRUE(whole.compare(cut, std::string::npos, writtenTail) == 0) << c.label;
        EXPECT_EQ(whole.substr(0, cut), copied) << c.label;
    }
    // No line end at the end: the text after the last range is copied whole.
    std::string last = unpack("v 0 0 0\nvt 1.5 0.5\nf 1/1 1/1 1/1\nv 1 1 1");
    last.erase(std::remove(last.begin(), last.end(), '\r'), last.end());
    EXPECT_EQ(last, "mtllib mesh.mtl\nv 0 0 0\nvt 0.5 0.5\nusemtl default_1002\n"
                    "f 1/1 1/1 1/1\nv 1 1 1");
    fs::remove_all(folder);
}

// The first pass reads the mesh in parts on threads of their own: cut
// anywhere, read with any number of threads, it finds what one reading in
// order finds.
TEST(Unpack, AMeshReadInPartsIsScannedAsReadInOrder)
{
    namespace fs = std::filesystem;
    const fs::path folder = scratchFolder("quarnel-unpack-parts");
    fs::remove_all(folder);
    fs::create_directories(folder);
    struct Case {
        const char* label;
        std::string mesh;
    };
    const std::string scene =
        "# scene\nmtllib scene.mtl\no scene\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\n"
        "vn 0 0 1\nvn 0 0 -1\nvt 0.25 0.25\nvt 0.75 0.25 0\nvt 1.103456789 0.5\nvt 1.9 0.5\n"
        "vt 1.5E+0 9.5e-1\nvt 0.5 1.25\nvt 0.9 1.75 # top\ng wood\nusemtl wood\ns 1\n"
        "f 1/1/1 2/2/1 3/3/1\nf -5/-7/-2 -4/-6/-2 -3/-5/-2\nf 2/2/1 5/4/1 3/3/1\ng metal\n"
        "usemtl metal\nf 1/6/1 2/7/1 \\\n  4/6/1\nusemtl paint\nf 1//2 5//2 3//2\nl 1 5\np 2\n"
        "usemtl wood\nf 4/1 3/2 5/3\nmtllib more.mtl\nvt 0.7 0.5\nvt 1.3 0.5\n"
        "f 1/8 2/9 3/8 4/9\nvt 1.00000000000000001 0.5\nf 1/10 2/10 3/10\nusemtl\nf 1/1 2/1 3/1\n";
    // Objects a tile each, their faces in runs of a material, indices
    // counted from the first (each element keeps them) or back from the last.
    std::string objects, backwards;
    for (int tile = 0; tile < 6; ++tile) {
        const std::string u = std::to_string(tile % 3), v = std::to_string(tile / 3);
        const std::string head =
            "o part" + std::to_string(tile) + "\nusemtl m" + std::to_string(tile % 2) + "\n";
        objects += head;
        backwards += head;
        for (int i = 0; i < 5; ++i) {
            objects += "v 0 0 0\nvt " + u + ".5 " + v + ".25\nvn 0 0 1\n";
            backwards += "v 0 0 0\nvt " + u + ".5 " + v + ".25\nvn 0 0 1\n";
        }
        for (int i = 1; i <= 5; ++i) {
            const std::string a = std::to_string(5 * tile + i);
            objects += "f " + a + "/" + a + "/" + a + " " + a + "/" + a + " " + a + "//" + a + "\n";
            if (i == 3)
                objects += "usemtl m" + std::to_string(tile % 2) + "\ns 1\n";
            backwards += "f -1/-1/-1 -2/-2/-2 -3/-3/-3\nf -1/-1 -2/-2 -3/-4\n";
        }
    }
    // Objects spread over two tiles, each coordinate used by faces of both:
    // every later index shifts, and parts hold faces of either tile. After
    // objects in tiles, the parts before the first shared coordinate keep
    // their indices.
    auto spreadAfter = [](int elements) {
        std::string spread;
        for (int object = 0; object < 3; ++object) {
            spread += "o spread" + std::to_string(object) + "\nusemtl m" +
                      std::to_string(object % 2) + "\n";
            const int base = elements + 6 * object;
            for (int i = 0; i < 6; ++i)
                spread += "v 0 0 0\nvt " + std::to_string(object + i % 2) + (i % 2 ? ".1" : ".9") +
                          " 0.5\n";
            for (int i = 0; i < 6; ++i) {
                auto corner = [&](int k) {
                    const std::string at = std::to_string(base + (i + k) % 6 + 1);
                    return at + "/" + at;
                };
                spread += "f " + corner(0) + " " + corner(1) + " " + corner(2) + "\n";
            }
        }
        return spread;
    };
    const std::string spread = "mtllib spread.mtl\n" + spreadAfter(0);
    // More tiles than one file a tile writes in a pass: a later pass passes
    // over the parts that hold none of its tiles' lines.
    std::string many = "usemtl m\n";
    for (int tile = 0; tile < 140; ++tile) {
        const std::string at = std::to_string(tile + 1);
        if (tile % 50 == 0)
            many += "o part" + std::to_string(tile / 50) + "\n";
        many += "v 0 0 0\nvt " + std::to_string(tile % 10) + ".5 " + std::to_string(tile / 10) +
                ".5\nf " + at + "/" + at + " " + at + "/" + at + " " + at + "/" + at + "\n";
    }
    // Parts that hold vertices alone leave the material as it was.
    std::string vertices = "usemtl m\nv 0 0 0\nvt 1.5 0.5\nf 1/1 1/1 1/1\n";
    for (int i = 0; i < 40; ++i)
        vertices += "v 0 0 0\n";
    vertices += "f 1/1 1/1 1/1\n";
    const Case cases[] = {
        {"a scene", scene},
        {"a scene with CR LF", withCrLf(scene)},
        {"objects in tiles", objects},
        {"objects in tiles, CR LF", withCrLf(objects)},
        {"objects in tiles, indices counted back", backwards},
        {"objects spread over two tiles", spread},
        {"objects spread over two tiles, CR LF", withCrLf(spread)},
        {"objects in tiles, then objects spread over two", objects + spreadAfter(30)},
        {"more tiles than a pass of one file a tile", many},
        {"no line end at the end", "v 0 0 0\nvt 1.5 0.5\nf 1/1 1/1 1/1"},
        {"parts of vertices alone between faces of one material", vertices},
        {"a line that goes on, and a backslash before a CR", "v 0 0 0\nvt 1.5 \\\n0.5\n"
                                                             "f 1/1 \\\r\n1/1 1/1\ng a\\\r\r\n"
                                                             "f 1/1 1/1 1/1\n"},
        {"a vertex not defined before it", scene + "f 1/1 99/1 2/1\nf 1/1 98/1 2/1\n"},
        {"a bad corner", scene + "f 1/1 x 2\n"},
        {"a coordinate not defined before it", "v 0 0 0\nf 1/1 1/1 1/1\nvt 0 0\n"},
    };
    auto scan = [&](bool perFile, const ScanThreads& threads, MeshScan& result) {
        std::FILE* file = std::fopen((folder / "mesh.obj").string().c_str(), "rb");
        const bool read = scanMesh(file, perFile, result, {}, threads);
        std::fclose(file);
        return read;
    };
    // What a scan found, as text to compare.
    auto describe = [](bool read, MeshScan& s) {
        if (!read) // what else it found is of no use
            return "refused: " + s.error;
        std::string text = "tiles";
        for (const Tile& tile : s.tiles)
            text += " " + std::to_string(tile.u) + "," + std::to_string(tile.v);
        text += "\nmaterials";
        for (const std::string& m : s.materials)
            text += " " + m;
        text += "\nfaces";
        for (const auto& [key, count] : s.faces)
            text += " " + std::to_string(key.first) + "/" + std::to_string(key.second) + ":" +
                    std::to_string(count);
        text += "\noutputs";
        for (std::size_t face = 0; face < s.faceOutputs.size(); ++face)
            text += " " + std::to_string(s.faceOutputs[face]);
        for (ElementUse* use : {&s.vertices, &s.coordinates, &s.normals}) {
            use->prepareIndices(); // forEach hands out the index too
            text += "\nuse";
            for (std::size_t element = 0; element < use->size(); ++element) {
                text += " ";
                use->forEach(element, [&](std::uint32_t output, std::uint32_t&) {
                    text += std::to_string(output) + ";";
                });
            }
        }
        text += "\ncrossing " + std::to_string(s.crossingFaces) + " untiled " +
                std::to_string(s.untiledFaces) + " lines";
        for (std::uint64_t line : s.crossingLines)
            text += " " + std::to_string(line);
        for (std::uint64_t line : s.untiledLines)
            text += " u" + std::to_string(line);
        text += "\nfiles";
        for (const std::string& name : s.materialFiles)
            text += " " + name;
        // The lines the second pass reads may be more where a part begins:
        // the outputs below show what they give.
        text += "\nrelative " + std::to_string(s.relativeIndices);
        return text + "\nbytes " + std::to_string(s.meshBytes);
    };
    // The files an unpack writes, by name.
    auto unpack = [&](const std::string& layout, unsigned threads, std::uint64_t least) {
        fs::remove_all(folder / "out");
        UnpackOptions options;
        options.mesh = (folder / "mesh.obj").string();
        options.out = (folder / "out").string();
        options.layout = layoutNamed(layout).value();
        options.quiet = true;
        options.threads = threads;
        options.leastPart = least;
        std::string files = std::to_string(runUnpack(options));
        if (fs::exists(folder / "out"))
            for (const auto& entry : fs::directory_iterator(folder / "out")) {
                std::ifstream file(entry.path(), std::ios::binary);
                files += "\n" + entry.path().filename().string() + ":\n" +
                         std::string{std::istreambuf_iterator<char>(file), {}};
            }
        return files;
    };
    for (const Case& c : cases) {
        std::ofstream(folder / "mesh.obj", std::ios::binary) << c.mesh;
        for (bool perFile : {false, true}) {
            MeshScan inOrder;
            const bool read = scan(perFile, {1, UINT64_MAX}, inOrder);
            const std::string expected = describe(read, inOrder);
            for (std::uint64_t least : {1, 5, 23, 61})
                for (unsigned threads : {1u, 2u, 3u}) {
                    MeshScan parts;
                    const bool partsRead = scan(perFile, {threads, least}, parts);
                    EXPECT_EQ(describe(partsRead, parts), expected)
                        << c.label << ", parts of " << least << " bytes or more, " << threads
                        << " threads" << (perFile ? ", one file a tile" : "");
                }
        }
        for (const char* layout : {"materials", "files"}) {
            const std::string expected = unpack(layout, 1, UINT64_MAX);
            for (std::uint64_t least : {1, 5, 23, 61})
                for (unsigned threads : {2u, 3u, 8u})
                    EXPECT_EQ(unpack(layout, threads, least), expected)
                        << c.label << ", " << layout << ", parts of " << least << " bytes or more, "
                        << threads << " threads";
        }
    }
    fs::remove_all(folder);
}

} // namespace
