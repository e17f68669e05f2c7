// quarnel-tiles' survey of a mesh: its tile list against the files an actual
// split writes through the loaded module, its reading of faces, and its
// warnings.
#include "report/mesh_survey.h"
#include "report/uv_picture.h"
#include "support.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quarnel::testing;
using namespace quarnel::report;

// The buffer size sets where one read of the mesh ends and the next begins, so a small one such as
// 2 splits words and line ends between reads. A failed survey is recorded with EXPECT, since
// gtest's ASSERT macros cannot be used in a function that returns a value; the caller then goes on
// with whatever the survey holds.
MeshSurvey surveyOf(const std::string& mesh, std::size_t bufferSize = 1 << 20)
{
    ScratchFolder folder("report-survey");
    writeFile(folder.path() + "output.obj", mesh);
    MeshSurvey survey;
    std::string error;
    EXPECT_TRUE(surveyMesh(folder.path() + "output.obj", survey, error, bufferSize)) << error;
    return survey;
}

// A mesh of `points` texture coordinates, many on tile edges, some outside
// every tile, some at u of 10 or more, with faces between them, in LF or
// CRLF lines, some very long.
std::string generatedMesh(unsigned seed, int points)
{
    // A seed gives the same mesh on each run of one build. Another standard library or compiler
    // may give a different one, because the distributions' algorithms and the order in which the
    // operands of + draw their numbers are left open by the language.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> tile(0, 3), pick(0, 9);
    std::uniform_real_distribution<double> within(0.0, 1.0);
    // Odd seeds write CRLF and even seeds LF, so seeds 1 to 4 cover both twice.
    const char* lineEnd = seed % 2 ? "\r\n" : "\n";
    std::ostringstream mesh;
    mesh << "# generated" << lineEnd << "v 0 0 0" << lineEnd;
    for (int i = 0; i < points; ++i) {
        // Before the switch u and v lie between 0 and 4, which spreads the points over tiles 0 to
        // 3 each way.
        double u = tile(random) + within(random), v = tile(random) + within(random);
        // Each case comes up about one time in ten; picks 5 to 9 leave the point as it was drawn.
        switch (pick(random)) {
        case 0:
            // Dropping the fraction turns 2.37 into 2.
            u = static_cast<int>(u);
            break; // on a left edge
        case 1:
            // A v of 1.4 becomes 2, so the highest result, 4, lies past the tiles drawn above.
            v = static_cast<int>(v) + 1.0;
            break; // on the next tile's lower edge
        case 2:
            u = -u;
            break; // outside
        case 3:
            u += 10;
            break; // no number of its own
        case 4:
            // The long comment comes in addition to the point, which is still written below, so
            // the numbering of coordinates is not disturbed.
            mesh << "# " << std::string(3000, 'x') << lineEnd;
            break;
        }
        // Exactly one coordinate is written per pass, which the face indices below depend on. The
        // stream's default format keeps six significant digits, so the value in the mesh can
        // differ slightly from the one drawn.
        mesh << "vt " << u << " " << v << lineEnd;
        // From the third point on, each face joins the latest three coordinates. At i = 2 the
        // corners are 3, -2 (which is coordinate 2) and 1, so positive and negative indices are
        // mixed and none points past what is defined so far.
        if (i >= 2)
            mesh << "f 1/" << i + 1 << " 1/-2 1/" << i - 1 << lineEnd;
    }
    return mesh.str();
}

// The tile names the split writes, in its order, read from its console.
std::vector<std::string> writtenNames(const std::string& console, const std::string& folder)
{
    std::vector<std::string> names;
    // The folder path must end in its separator, as it does where file names are appended to it;
    // what remains after the prefix is then the bare file name.
    const std::string prefix = "writing: " + folder;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            names.push_back(line.substr(prefix.size()));
    return names;
}

// Each mesh is surveyed once, then split for real in both naming modes, and the survey's predicted
// names, order and file sizes are held against the result.
TEST(MeshSurvey, ListsExactlyTheFilesTheSplitWritesInItsOrder)
{
    struct Mesh {
        std::string what;
        std::string bytes;
    };
    std::vector<Mesh> meshes{
        {"sample", readFile(QUARNEL_SOURCE_DIR "/examples/uv-tiles/output.obj")}};
    for (unsigned seed = 1; seed <= 4; ++seed)
        meshes.push_back({"generated " + std::to_string(seed), generatedMesh(seed, 300)});
    // Each fuzz input's first two bytes choose the fuzzer's settings; the mesh
    // follows. However many there are, there must be some: no corpus means a
    // wrong path, not a pass.
    const std::size_t before = meshes.size();
    for (const auto& entry :
         boost::filesystem::directory_iterator(QUARNEL_SOURCE_DIR "/fuzz/corpus")) {
        std::string bytes = readFile(entry.path().string());
        // Inputs shorter than two bytes have no mesh part and are left out; one of exactly two
        // bytes gives an empty mesh.
        if (bytes.size() >= 2)
            meshes.push_back({"corpus " + entry.path().filename().string(), bytes.substr(2)});
    }
    ASSERT_GT(meshes.size(), before) << "no mesh in " QUARNEL_SOURCE_DIR "/fuzz/corpus";

    LoadedModule module;
    for (const Mesh& mesh : meshes) {
        MeshSurvey survey = surveyOf(mesh.bytes);
        for (bool numbered : {true, false}) {
            std::vector<std::string> expected;
            for (const TileSurvey& tile : survey.tiles)
                expected.push_back(numbered ? numberedName(tile) : uvName(tile));

            module.reload(); // a fresh split, with no marks from the mesh before
            // A new folder for each run keeps the files of one naming mode from being measured in
            // the other.
            ScratchFolder folder("report-split");
            writeFile(folder.path() + "output.obj", mesh.bytes);
            SplitRun run = processUvTiles(module, folder.path(), numbered ? 1.0 : 0.0);
            // This stops the whole test, since after a failed split the names and sizes below
            // would mean nothing.
            ASSERT_EQ(run.answer, 1.0f) << mesh.what;
            // Comparing whole vectors catches a missing name, an extra one and a wrong order
            // alike.
            EXPECT_EQ(writtenNames(run.console, folder.path()), expected)
                << mesh.what << (numbered ? ", numbered" : ", u/v names");
            for (const TileSurvey& tile : survey.tiles) {
                std::string name = numbered ? numberedName(tile) : uvName(tile);
                // This form of file_size throws when the file does not exist, so a predicted file
                // that was not written also fails the test.
                EXPECT_EQ(boost::filesystem::file_size(folder.path() + name),
                          tileFileBytes(survey, tile))
                    << mesh.what << ": " << name;
            }
        }
    }
}

// The face counts of a survey in a line, nonzero ones only.
std::string faceCounts(const MeshSurvey& survey)
{
    // The expected strings of the face test rely on this order: tile by tile as the survey lists
    // them, whole before crossing, then faces without coordinates, faces outside, and bad indices.
    std::ostringstream out;
    for (const TileSurvey& tile : survey.tiles) {
        if (tile.wholeFaces)
            out << "u" << tile.u << "v" << tile.v << " whole " << tile.wholeFaces << "; ";
        if (tile.crossingFaces.count)
            out << "u" << tile.u << "v" << tile.v << " crossing " << tile.crossingFaces.count
                << "; ";
    }
    if (survey.facesWithoutCoordinates.count)
        out << "without " << survey.facesWithoutCoordinates.count << "; ";
    if (survey.facesOutside.count)
        out << "outside " << survey.facesOutside.count << "; ";
    for (const BadIndex& bad : survey.badIndices)
        out << "bad " << bad.index << " at " << bad.line << " of " << bad.defined << "; ";
    return out.str();
}

// Negative indices count back from the coordinates defined before the face: with five defined, -5,
// -4 and -1 are 1, 2 and 5, all in tile (0, 0). A later definition does not rescue an index, so 7
// is bad even when two more coordinates follow. A crossing face counts once in each tile it
// touches, and a corner outside adds no tile.
TEST(MeshSurvey, ReadsFacesAsObjWritesThemWhereverTheReadsEnd)
{
    // Lines 1-5: coordinates 1, 2 and 5 in tile (0, 0), 3 in (1, 0), 4 outside.
    const std::string coordinates = "vt 0.5 0.5\nvt 0.6 0.5\nvt 1.5 0.5\nvt -0.5 0.5\nvt 0.7 0.6\n";
    struct Case {
        const char* what;
        std::string faces; // from line 6
        std::string counts;
    } cases[] = {
        {"v/vt", "f 1/1 2/2 5/5\n", "u0v0 whole 1; "},
        {"v/vt/vn", "f 1/1/1 2/2/1 5/5/1\n", "u0v0 whole 1; "},
        {"v//vn has no coordinate", "f 1//1 2//1 3//1\n", "without 1; "},
        {"v alone", "f 1 2 3\n", "without 1; "},
        {"one corner without", "f 1/1 2/2 3\n", "without 1; "},
        {"negative indices", "f 1/-5 2/-4 3/-1\n", "u0v0 whole 1; "},
        {"negative counts from the face's own place",
         "f 1/-1 2/-4 3/-5\nvt 1.5 0.5\nvt 1.6 0.6\nf 1/-1 2/-2 3/-1\n",
         "u0v0 whole 1; u1v0 whole 1; "},
        {"five corners", "f 1/1 2/2 3/5 4/1 5/2\n", "u0v0 whole 1; "},
        {"crossing", "f 1/1 2/2 3/3\n", "u0v0 crossing 1; u1v0 crossing 1; "},
        {"a corner outside", "f 1/1 2/2 3/4\n", "u0v0 crossing 1; "},
        {"every corner outside", "f 1/4 2/4 3/-2\n", "outside 1; "},
        {"continued line", "f 1/1 2/2 \\\n  3/3\nf 9/9 1/1 1/1\n",
         "u0v0 crossing 1; u1v0 crossing 1; bad 9 at 8 of 5; "},
        {"continued CRLF line", "f 1/1 \\\r\n 3/3 5/5\r\n", "u0v0 crossing 1; u1v0 crossing 1; "},
        {"comment after the corners", "f 1/1 2/2 5/5 # 3/3\n", "u0v0 whole 1; "},
        {"blanks and tabs", "  f\t1/1\t 2/2  5/5 \n", "u0v0 whole 1; "},
        {"no line end at the end", "f 1/1 2/2 5/5", "u0v0 whole 1; "},
        {"continued onto a coordinate line", "f 1/1 2/2 \\\nvt 1.5 0.5\n", "u0v0 whole 1; "},
        {"not faces", "fo 1/3 2/3 3/3\nf\nfx 1/3\n", ""},
        {"empty normal fields", "f 1/1/ 2/2/ 5/5/\n", "u0v0 whole 1; "},
        {"comment against the last corner, form feed", "f 1/1\f2/2 5/5#c\n", "u0v0 whole 1; "},
        {"index past the end", "f 1/1 2/2 3/6\n", "bad 6 at 6 of 5; "},
        {"index zero", "f 1/0 2/1 3/2\n", "bad 1/0 at 6 of 5; "},
        {"negative past the start", "f 1/-6 2/1 3/2\n", "bad -6 at 6 of 5; "},
        {"forward reference", "f 1/1 2/2 3/7\nvt 0.1 0.1\nvt 0.2 0.2\n", "bad 7 at 6 of 5; "},
        {"not a number", "f 1/1 2/x 3/2\n", "bad 2/x at 6 of 5; "},
        {"huge", "f 1/1 2/99999999999999999999 3/2\n", "bad 2/99999999999999999999 at 6 of 5; "},
        {"one bad index per face", "f 1/7 2/8\nf 1/1 2/2 3/3\n",
         "u0v0 crossing 1; u1v0 crossing 1; bad 7 at 6 of 5; "},
    };
    for (const Case& c : cases) {
        // The small sizes end reads inside numbers, between a backslash and its line end, and
        // between CR and LF; the last size takes the mesh in one piece. The counts must not depend
        // on it.
        for (std::size_t bufferSize : {2, 3, 5, 16, 1 << 20}) {
            MeshSurvey survey = surveyOf(coordinates + c.faces, bufferSize);
            EXPECT_EQ(faceCounts(survey), c.counts) << c.what << ", buffer " << bufferSize;
        }
    }
}

TEST(MeshSurvey, WarnsWithTheLinesOfTheFirstCauses)
{
    const std::string mesh = "v 0 0 0\n"        // 1
                             "vt 0.25 0.25\n"   // 2  tile 1001
                             "vt 0.75 0.25\n"   // 3  tile 1001
                             "vt 1.0 0.75\n"    // 4  on the edge of 1002, its only one
                             "vt -0.5 0.5\n"    // 5  outside
                             "vt 10.5 0.5\n"    // 6  tile_u10_v0
                             "vt 2.5 0\n"       // 7  tile 1003: v = 0 ends no tile, no edge
                             "vt 0.5 10.5\n"    // 8  tile 1101, above 1100
                             "f 1/1 1/2 1/1\n"  // 9  whole in 1001
                             "f 1/1 1/2 1/3\n"  // 10 crosses 1001 and 1002
                             "f 1/1 1/2 1/4\n"; // 11 crosses 1001 and outside
    MeshSurvey survey = surveyOf(mesh);
    struct Expected {
        std::string kind, subject;
        std::uint64_t count;
        std::vector<std::uint64_t> lines;
    };
    // Tiles come by u and then v, followed by the warnings about the mesh as a whole. A tile that
    // faces merely cross is reported with the face's line (10 for tile 1002), one that no face
    // reaches with its coordinate's line (8 for tile 1101).
    std::vector<Expected> expected{
        {"no-whole-face", "tile_1101.obj (u0 v10)", 1, {8}},
        {"edge-only", "tile_1002.obj (u1 v0)", 1, {4}},
        {"no-whole-face", "tile_1002.obj (u1 v0)", 1, {10}},
        {"no-whole-face", "tile_1003.obj (u2 v0)", 1, {7}},
        {"no-whole-face", "tile_u10_v0.obj (u10 v0)", 1, {6}},
        {"outside", "coordinates outside every tile", 1, {5}},
        {"mixed-names", "numbered mode", 1, {6}},
        {"above-1100", "numbered mode", 1, {8}},
    };
    std::vector<Warning> warnings = warningsOf(survey);
    // The loop indexes both vectors by the expected size, so a mismatch has to stop the test here.
    ASSERT_EQ(warnings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(warnings[i].kind, expected[i].kind) << i;
        EXPECT_EQ(warnings[i].subject, expected[i].subject) << i;
        EXPECT_EQ(warnings[i].count, expected[i].count) << i;
        EXPECT_EQ(warnings[i].lines, expected[i].lines) << i;
    }
    EXPECT_EQ(survey.lines, 11u);
    // Cutting the last byte removes the final line end; the unfinished line still counts.
    EXPECT_EQ(surveyOf(mesh.substr(0, mesh.size() - 1)).lines, 11u) << "without a last line end";
}

// A line from which no number can be read takes the last line's
// coordinates, as the split reads it: warned of, with its line, also where
// the line is longer than the reader's buffer.
TEST(MeshSurvey, WarnsOfCoordinateLinesWithoutANumber)
{
    const std::string mesh = "vt 0.5 0.5\n"          // 1
                             "vt banana 0.5\n"       // 2  none: (0.5, 0.5) again
                             "vt 0.25\n"             // 3  one number: u alone, not warned
                             "vt\n"                  // 4  none
                             "vt \t # a comment\r\n" // 5  none
                             "vt 1.5 0.5\n"          // 6
                             "f 1/1 1/2 1/6\n";      // 7
    for (std::size_t bufferSize : {2, 3, 5, 16, 1 << 20}) {
        MeshSurvey survey = surveyOf(mesh, bufferSize);
        const std::vector<Warning> warnings = warningsOf(survey);
        // The mesh may raise other warnings too, so the one wanted is looked up by its kind.
        const auto found = std::find_if(warnings.begin(), warnings.end(),
                                        [](const Warning& w) { return w.kind == "no-number"; });
        ASSERT_NE(found, warnings.end()) << "buffer " << bufferSize;
        EXPECT_EQ(found->count, 3u) << "buffer " << bufferSize;
        EXPECT_EQ(found->lines, (std::vector<std::uint64_t>{2, 4, 5})) << "buffer " << bufferSize;
        ASSERT_EQ(survey.tiles.size(), 2u);
        EXPECT_EQ(survey.tiles[0].coordinates.count, 5u) << "lines 1 to 5 in tile 1001";
    }
    // An exponent and a signed zero are numbers, so neither may bring up this warning.
    const std::vector<Warning> numbered = warningsOf(surveyOf("vt 0.5 0.5\nvt 1e1 -0\n"));
    EXPECT_TRUE(std::none_of(numbered.begin(), numbered.end(),
                             [](const Warning& w) { return w.kind == "no-number"; }));
}

TEST(MeshSurvey, KeepsOnlyTheFirstFewLinesAndStopsDrawingLargeMeshes)
{
    std::string mesh = "vt 1 0.5\n";
    // The loop runs to kMaxDrawnFaces inclusive, one face more than the limit.
    for (std::size_t i = 0; i <= kMaxDrawnFaces; ++i)
        mesh += "f 1/1 1/1 1/1\n";
    MeshSurvey survey = surveyOf(mesh);
    ASSERT_EQ(survey.tiles.size(), 1u);
    // Counting goes on past the drawing limit, while the list of drawn faces ends up empty instead
    // of cut short.
    EXPECT_EQ(survey.tiles[0].wholeFaces, kMaxDrawnFaces + 1);
    EXPECT_FALSE(survey.facesDrawn);
    EXPECT_TRUE(survey.drawnFaces.empty());
    // One coordinate on an edge, and nothing else: the warning names its line.
    std::vector<Warning> warnings = warningsOf(survey);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].lines, std::vector<std::uint64_t>{1});

    // All six points are counted, but the lines kept stop at five.
    MeshSurvey small = surveyOf("vt -1 -1\nvt -2 -2\nvt -3 -3\nvt -4 -4\nvt -5 -5\nvt -6 -6\n");
    EXPECT_EQ(small.outside.count, 6u);
    EXPECT_EQ(small.outside.firstLines, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

TEST(UvPicture, LabelsEachTileWithItsNumberOrItsUAndV)
{
    std::ostringstream picture;
    writePicture(picture, "labels", surveyOf("vt 0.5 0.5\nvt 10.5 0.5\nvt 0.5 3.5\n"));
    const std::string svg = picture.str();
    // The closing bracket before the label and the tag after it pin the whole text, so a longer
    // label containing it does not match. The point at v 3.5 gives 1001 + 30 = 1031, while u 10
    // has no number and falls back to the u and v form.
    for (const char* label : {">1001</text>", ">1031</text>", ">u10_v0</text>"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
}

TEST(MeshSurvey, ReportsAMeshThatCannotBeRead)
{
    ScratchFolder folder("report-unreadable");
    MeshSurvey survey;
    std::string error;
    // Nothing was written to the folder, so opening the mesh must fail, with a false return and a
    // message that names the path.
    EXPECT_FALSE(surveyMesh(folder.path() + "output.obj", survey, error));
    EXPECT_NE(error.find("cannot open the mesh " + folder.path() + "output.obj"), std::string::npos)
        << error;
}

} // namespace
