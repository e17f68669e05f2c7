// processUvTiles through the loaded module, as the host calls it.
#include "support.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quarnel::testing;
// The coordinates fall in two tiles, given by the floor of each number: 0.5 0.25 and 0.75 0.5 lie
// in (0, 0), while 1.25 0.5 and 1.0 0.999 lie in (1, 0). The last one sits exactly on an edge, so
// it shows that u = 1.0 belongs to the tile that starts there, not to the one that ends there.
const char kTwoTileMesh[] = "# two objects\n"
                            "mtllib scene.mtl\n"
                            "o left\n"
                            "v 0 0 0\n"
                            "v 1 0 0\n"
                            "vt 0.5 0.25\n"
                            "vt 0.75 0.5\n"
                            "vn 0 0 1\n"
                            "g left\n"
                            "usemtl red\n"
                            "f 1/1/1 2/2/1\n"
                            "o right\n"
                            "vt 1.25 0.5\n"
                            "vt 1.0 0.999\n"
                            "f 1/3/1 2/4/1\n";

// Faces name coordinates by their position in the file, so a coordinate of another tile is
// overwritten with zeros and never removed. In both copies "f 1/3/1 2/4/1" still means the third
// and fourth vt lines; dropping the first two from the copy for tile (1, 0) would make those
// indices point at nothing.
TEST(ProcessUvTiles, WritesACopyPerTileKeepingOnlyThatTilesCoordinates)
{
    LoadedModule module;
    ScratchFolder folder("tiles-two");
    SplitRun run = splitMesh(module, folder.path(), kTwoTileMesh, 0.0);

    // The answer is a float used as a flag, compared exactly: 1.0f when the split went through,
    // 0.0f when the mesh could not be read or a tile could not be written.
    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_u0_v0.obj", "tile_u1_v0.obj"}));
    // These pieces are the mesh cut at its vt lines, which are the only ones rewritten. Everything
    // else passes through unchanged, faces of the other tile included.
    const std::string head = "# two objects\nmtllib scene.mtl\no left\nv 0 0 0\nv 1 0 0\n";
    const std::string middle = "vn 0 0 1\ng left\nusemtl red\nf 1/1/1 2/2/1\no right\n";
    const std::string zeros = "vt 0.000000 0.000000\n";
    EXPECT_EQ(tileFiles(folder.path()),
              filesInTextMode(Files{
                  {"tile_u0_v0.obj", head + "vt 0.500000 0.250000\nvt 0.750000 0.500000\n" +
                                         middle + zeros + zeros + "f 1/3/1 2/4/1\n"},
                  {"tile_u1_v0.obj", head + zeros + zeros + middle +
                                         "vt 1.250000 0.500000\nvt 1.000000 0.999000\n" +
                                         "f 1/3/1 2/4/1\n"},
              }));
}

TEST(ProcessUvTiles, NamesTilesByNumberOnlyWhenValueIsExactlyOne)
{
    LoadedModule module;
    // The value is compared as a double. 0.9999999999 differs from 1 by 1e-10, far less than a
    // float can tell apart near 1, so narrowing it first would turn it into exactly 1 and pick the
    // numbered name. NaN equals nothing, so it gives the u and v name.
    struct Case {
        double value;
        const char* name;
    } cases[] = {
        {1.0, "tile_1001.obj"},  {0.9999999999, "tile_u0_v0.obj"}, {2.0, "tile_u0_v0.obj"},
        {0.0, "tile_u0_v0.obj"}, {std::nan(""), "tile_u0_v0.obj"}, {-1.0, "tile_u0_v0.obj"},
    };
    for (const Case& c : cases) {
        // Each case needs a folder of its own, because the whole list of entries is compared and a
        // tile from the case before would show up in it.
        ScratchFolder folder("tiles-naming");
        SplitRun run = splitMesh(module, folder.path(), "vt 0.5 0.5\n", c.value);
        EXPECT_EQ(run.answer, 1.0f) << "value " << c.value;
        EXPECT_EQ(entryNames(folder.path()), (std::vector<std::string>{"output.obj", c.name}))
            << "value " << c.value;
    }
}

// The number is 1001 + u + 10 * v, which is unique only while u is 0 to 9. Here (0, 1) gives 1011,
// (2, 3) gives 1033 and (9, 511) gives 1001 + 9 + 5110 = 6120. With u of 10 or more the name falls
// back to the u and v form, even though the value asks for numbers.
TEST(ProcessUvTiles, NumberedNamesNeverLetOneTileOverwriteAnother)
{
    LoadedModule module;
    ScratchFolder folder("tiles-numbered");
    // (0, 1) and (10, 0) would both be 1011; (9, 511) is the largest number
    // still used, and (511, 511) the last tile.
    SplitRun run =
        splitMesh(module, folder.path(),
                  "vt 0.5 1.5\nvt 10.5 0.5\nvt 9.5 511.5\nvt 511.5 511.5\nvt 2 3\n", 1.0);

    EXPECT_EQ(run.answer, 1.0f);
    // The console follows the tiles by rising u, not the mesh: (2, 3) comes last in the mesh but
    // second here.
    EXPECT_EQ(run.console,
              consoleWriting(folder.path(), {"tile_1011.obj", "tile_1033.obj", "tile_6120.obj",
                                             "tile_u10_v0.obj", "tile_u511_v511.obj"}));
    const std::string z = "vt 0.000000 0.000000\n";
    EXPECT_EQ(tileFiles(folder.path()),
              filesInTextMode(Files{
                  {"tile_1011.obj", "vt 0.500000 1.500000\n" + z + z + z + z},
                  {"tile_1033.obj", z + z + z + z + "vt 2.000000 3.000000\n"},
                  {"tile_6120.obj", z + z + "vt 9.500000 511.500000\n" + z + z},
                  {"tile_u10_v0.obj", z + "vt 10.500000 0.500000\n" + z + z + z},
                  {"tile_u511_v511.obj", z + z + z + "vt 511.500000 511.500000\n" + z},
              }));
}

// The mesh names its tiles in exactly the reverse of the expected order, so writing them as they
// are first met would fail. With v as the outer loop, tile_u1_v0.obj would come second instead of
// last.
TEST(ProcessUvTiles, WritesTilesWithUOuterAndVInner)
{
    LoadedModule module;
    ScratchFolder folder("tiles-order");
    SplitRun run =
        splitMesh(module, folder.path(), "vt 1.5 0.5\nvt 0.5 2.5\nvt 0.5 1.5\nvt 0.5 0.5\n", 0.0);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_u0_v0.obj", "tile_u0_v1.obj",
                                                          "tile_u0_v2.obj", "tile_u1_v0.obj"}));
}

// Both calls go through one loaded module, so anything it remembers between calls would show. If
// the tiles marked by the first mesh, (0, 0) and (2, 0), were kept, the second call would write
// them too, as files of nothing but zeros.
TEST(ProcessUvTiles, EachCallWritesOnlyTheTilesOfItsOwnMesh)
{
    LoadedModule module;
    ScratchFolder first("tiles-stale-first");
    ScratchFolder second("tiles-stale-second");
    writeFile(first.path() + "output.obj", "vt 0.5 0.5\nvt 2.5 0.5\n");
    writeFile(second.path() + "output.obj", "vt 1.5 0.5\n");

    EXPECT_EQ(processUvTiles(module, first.path(), 0.0).answer, 1.0f);
    SplitRun run = processUvTiles(module, second.path(), 0.0);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(second.path(), {"tile_u1_v0.obj"}));
    EXPECT_EQ(tileFiles(second.path()),
              filesInTextMode(Files{{"tile_u1_v0.obj", "vt 1.500000 0.500000\n"}}));
}

// What carries over is the pair as read, not as written. In the copy for tile (0, 0) the second
// line is written as zeros, yet the third still comes out as 0.25 0.5; taking the missing number
// from the output would give 0.25 0.
TEST(ProcessUvTiles, AShortLineTakesTheMissingNumberFromTheLineBeforeAsRead)
{
    LoadedModule module;
    ScratchFolder folder("tiles-pair");
    // The third line reads (0.25, 0.5) in every pass, also in the copy for
    // tile (1, 0), where the line before it is written as zeros; the fourth
    // supplies nothing and repeats (0.25, 0.5).
    SplitRun run = splitMesh(module, folder.path(), "vt 0.5 0.5\nvt 1.5 0.5\nvt 0.25\nvt\n", 0.0);

    EXPECT_EQ(run.answer, 1.0f);
    const std::string z = "vt 0.000000 0.000000\n";
    EXPECT_EQ(tileFiles(folder.path()),
              filesInTextMode(Files{
                  {"tile_u0_v0.obj",
                   "vt 0.500000 0.500000\n" + z + "vt 0.250000 0.500000\nvt 0.250000 0.500000\n"},
                  {"tile_u1_v0.obj", z + "vt 1.500000 0.500000\n" + z + z},
              }));

    // A new call starts again from (0, 0), not from the pair the last call left.
    run = splitMesh(module, folder.path(), "vt 3.5\n", 0.0);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_u3_v0.obj"}));
    // The file name cannot show this: a v of 0.5 left from the last call would lie in tile (3, 0)
    // as well. Only the second number in the file tells the two apart.
    EXPECT_EQ(readFile(folder.path() + "tile_u3_v0.obj"), inTextMode("vt 3.500000 0.000000\n"));
}

TEST(ProcessUvTiles, HandlesEveryLineWholeWhateverItsLength)
{
    LoadedModule module;
    ScratchFolder folder("tiles-long-lines");
    // A comment whose bytes 512 on read like a coordinate line; a coordinate
    // line with a long comment; lines longer than the module's read buffer,
    // one of them a coordinate line whose numbers come after 3 MiB of blanks.
    const std::string comment = "#" + std::string(511, 'x') + "vt 3.5 3.5\n";
    // If lines were read in pieces of 512 bytes, the rest of the comment above would pass for a
    // coordinate of tile (3, 3), and a third tile file would appear.
    const std::string longComment = "# " + std::string(3 << 20, 'y') + "\n";
    // The last line has no line end, and each copy must end the same way. Text after the second
    // number of a coordinate line is dropped, while the long comment is kept to its last byte.
    const std::string mesh = comment + "vt 0.5 0.5 " + std::string(1000, 'z') + "\n" + longComment +
                             "vt" + std::string(3 << 20, ' ') + "1.5\t0.5 " +
                             std::string(1 << 20, 'w') + "\nf 1 2 3";
    SplitRun run = splitMesh(module, folder.path(), mesh, 0.0);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_u0_v0.obj", "tile_u1_v0.obj"}));
    const std::string z = "vt 0.000000 0.000000\n";
    // Compared by their first difference: a mismatch would print megabytes.
    EXPECT_TRUE(sameFiles(
        tileFiles(folder.path()),
        filesInTextMode(Files{
            {"tile_u0_v0.obj", comment + "vt 0.500000 0.500000\n" + longComment + z + "f 1 2 3"},
            {"tile_u1_v0.obj", comment + z + longComment + "vt 1.500000 0.500000\n" + "f 1 2 3"},
        })));
}

// The edge cases of a single mesh: the mesh, and the texts of the files it gives.
TEST(ProcessUvTiles, ReadsAndWritesCoordinateLinesAsScanfAndPrintfWould)
{
    // A line of zeros can mean two things. For a coordinate of another tile or outside the grid it
    // is filler and creates no tile. For "vt" or "vtx 7 7", where no number can be read, it is the
    // starting pair (0, 0), which does lie in tile (0, 0) and so makes that file.
    const std::string z = "vt 0.000000 0.000000\n";
    // Some of the numbers, worked out: floats just below 512 are 2^-15 apart, about 0.0000305, so
    // 511.99999 rounds up to 512 and is outside, while 511.9999 becomes 511.999908 and stays in
    // tile 511. -0.001 has the floor -1 and is outside; cutting off its decimals would put it in
    // tile 0. 0x1.8p0 is 1.5 and 0x.8 is 0.5. 0.0078125 lies halfway between 0.007812 and
    // 0.007813, and the even last digit wins.
    struct Case {
        const char* what;
        // One mesh contains a NUL, so it is built with its length: 13 bytes for the first line and
        // 11 for the second make 24. Built from the literal alone, the string would end at the NUL
        // and lose the second line.
        std::string mesh;
        // All the tile files expected, by name. An empty map means a call that succeeds and writes
        // no tile, as for the empty mesh.
        Files files;
    } cases[] = {
        {"tile of the floors",
         "vt 0.25 0.75\nvt 1.0 0.999\n",
         {{"tile_u0_v0.obj", "vt 0.250000 0.750000\n" + z},
          {"tile_u1_v0.obj", z + "vt 1.000000 0.999000\n"}}},
        {"a third number and a comment are dropped",
         "vt 3.5 2.5 0.0\nvt 3.25 2.75 # c\n",
         {{"tile_u3_v2.obj", "vt 3.500000 2.500000\nvt 3.250000 2.750000\n"}}},
        {"negative zero lies in tile 0 and stays negative",
         "vt -0.0 0.5\n",
         {{"tile_u0_v0.obj", "vt -0.000000 0.500000\n"}}},
        {"only lines that begin with vt",
         " vt 1.5 1.5\nv 1 2 3\nvn 0 0 1\nf 1 2 3\nvt 0.5 0.5\n",
         {{"tile_u0_v0.obj", " vt 1.5 1.5\nv 1 2 3\nvn 0 0 1\nf 1 2 3\nvt 0.500000 0.500000\n"}}},
        {"a single number keeps the starting zero",
         "vt 0.5\n",
         {{"tile_u0_v0.obj", "vt 0.500000 0.000000\n"}}},
        {"no numbers at all", "vt\nvtx 7 7\n", {{"tile_u0_v0.obj", z + z}}},
        {"a last coordinate line gets its line end",
         "v 1 2 3\nvt 0.5 0.5",
         {{"tile_u0_v0.obj", "v 1 2 3\nvt 0.500000 0.500000\n"}}},
        {"a last other line keeps having none",
         "vt 0.5 0.5\n# end",
         {{"tile_u0_v0.obj", "vt 0.500000 0.500000\n# end"}}},
        {"outside the grid is zeros everywhere",
         "vt 0.5 0.5\nvt -1 0.5\nvt 0.5 -0.001\nvt 512 0.5\nvt nan 1\nvt inf 0\nvt 1e30 0\n",
         {{"tile_u0_v0.obj", "vt 0.500000 0.500000\n" + z + z + z + z + z + z}}},
        {"a float that rounds up to 512 is outside",
         "vt 511.99999 0\nvt 511.9999 0\n",
         {{"tile_u511_v0.obj", z + "vt 511.999908 0.000000\n"}}},
        {"hexadecimal and scanf's partial numbers",
         "vt 0x1.8p0 0x.8\nvt 1e 2\n",
         {{"tile_u1_v0.obj", "vt 1.500000 0.500000\n" + z},
          {"tile_u1_v2.obj", z + "vt 1.000000 2.000000\n"}}},
        {"ties round to even as printf does",
         "vt 0.0078125 0.5\n",
         {{"tile_u0_v0.obj", "vt 0.007812 0.500000\n"}}},
        {"a NUL ends what is read of the line",
         std::string("vt 0.5\0 0.75\nvt 1.5 0.5\n", 24),
         {{"tile_u0_v0.obj", "vt 0.500000 0.000000\n" + z},
          {"tile_u1_v0.obj", z + "vt 1.500000 0.500000\n"}}},
        {"empty mesh", "", {}},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        ScratchFolder folder("tiles-edge");
        SplitRun run = splitMesh(module, folder.path(), c.mesh, 0.0);
        EXPECT_EQ(run.answer, 1.0f) << c.what;
        EXPECT_EQ(tileFiles(folder.path()), filesInTextMode(c.files)) << c.what;
    }
}

TEST(ProcessUvTiles, WritesKeptNumbersAsTheRuntimesPrintfDoes)
{
    // Many values of tile (0, 0), ties at the sixth decimal among them, read
    // back exactly and written as "vt %f %f\n" by the C runtime.
    std::mt19937 random(7);
    // The generator has a fixed seed, so a failure comes back with the same values on the next run
    // with the same library.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::string mesh, expected;
    char line[128];
    for (int i = 0; i < 20000; ++i) {
        // Multiples of 1/1024 and 1/4096 are exact in a float, and some are true ties at the sixth
        // decimal: i = 8 gives u = 0.0078125. Random values would hardly ever hit one.
        float u = i < 1024 ? static_cast<float>(i) / 1024.0f : unit(random);
        float v = i < 4096 ? static_cast<float>(i % 4096) / 4096.0f : unit(random);
        // Nine significant digits bring any float back unchanged, so the module starts from the
        // very value printed below with %f. Fewer digits could shift it and make the two texts
        // differ for no fault of the module's printing.
        std::snprintf(line, sizeof line, "vt %.9g %.9g\n", u, v);
        mesh += line;
        std::snprintf(line, sizeof line, "vt %f %f\n", u, v);
        expected += line;
    }
    LoadedModule module;
    ScratchFolder folder("tiles-printf");
    writeFile(folder.path() + "output.obj", mesh);
    ASSERT_EQ(processUvTiles(module, folder.path(), 1.0).answer, 1.0f);
    EXPECT_TRUE(sameText(readFile(folder.path() + "tile_1001.obj"), inTextMode(expected)));
}

TEST(ProcessUvTiles, ReportsAMeshThatCannotBeRead)
{
    LoadedModule module;
    ScratchFolder folder("tiles-no-mesh");
    SplitRun run = processUvTiles(module, folder.path(), 1.0);
    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, "\nCannot open the file: " + folder.path() + "output.obj");

    // Something now exists at the mesh's path but cannot be read as a file. It must be reported
    // just as a missing mesh is, and the folder must gain no entry.
    boost::filesystem::create_directory(folder.path() + "output.obj");
    run = processUvTiles(module, folder.path(), 1.0);
    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, "\nCannot open the file: " + folder.path() + "output.obj");
    EXPECT_EQ(entryNames(folder.path()), std::vector<std::string>{"output.obj"});

    // The folder is a prefix: without a final separator the name is glued on.
    std::string unseparated = folder.path().substr(0, folder.path().size() - 1);
    // Cutting one character off works because path() ends in a single separator. A folder given as
    // "work/a" then makes the module look for "work/aoutput.obj".
    run = processUvTiles(module, unseparated, 1.0);
    EXPECT_EQ(run.console, "\nCannot open the file: " + unseparated + "output.obj");
}

TEST(ProcessUvTiles, WritesMoreTilesThanFitInOneBatch)
{
    // A split of 70 tiles already takes two batches, so 150 take at least three, and one of them
    // is neither the first nor the last.
    const int count = 150;
    LoadedModule module;
    ScratchFolder folder("tiles-many");
    SplitRun run = splitMesh(module, folder.path(), meshOverTiles(count), 0.0);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), tileNames(0, count)));
    EXPECT_TRUE(sameFiles(tileFiles(folder.path()), filesOverTiles(count, 0, count)));
}

TEST(ProcessUvTiles, StopsAtATileFileThatCannotBeCreatedAndLeavesTheRestAlone)
{
    // The blocked tile is the second of a batch, and the 67th, in a later one.
    for (int blocked : {1, 66}) {
        const int count = 70;
        LoadedModule module;
        ScratchFolder folder("tiles-blocked");
        writeFile(folder.path() + "output.obj", meshOverTiles(count));
        // A directory at the tile's name cannot be replaced by a file, so this tile fails on every
        // platform.
        boost::filesystem::create_directory(folder.path() + "tile_u0_v" + std::to_string(blocked) +
                                            ".obj");
        const std::string later =
            folder.path() + "tile_u0_v" + std::to_string(blocked + 1) + ".obj";
        // The tile right after the blocked one already has a file. A split that skipped the
        // failure and went on would overwrite it.
        writeFile(later, "an earlier file\n");

        SplitRun run = processUvTiles(module, folder.path(), 0.0);

        EXPECT_EQ(run.answer, 0.0f);
        // The failing tile is announced before its error: for blocked = 1 the lines of tiles 0 and
        // 1 appear, then the message.
        EXPECT_EQ(run.console, consoleWriting(folder.path(), tileNames(0, blocked + 1)) +
                                   "\nCannot open the file: " + folder.path() + "tile_u0_v" +
                                   std::to_string(blocked) + ".obj");
        // Tiles before the blocked one stay written although the call answers 0. Those from
        // blocked + 2 on must not exist at all, even where they share its batch.
        Files expected = filesOverTiles(count, 0, blocked);
        expected[tileName(blocked)] = "<directory>";
        expected[tileName(blocked + 1)] = "an earlier file\n";
        EXPECT_TRUE(sameFiles(tileFiles(folder.path()), expected)) << "blocked " << blocked;
    }
}

// Reading in text mode, the Windows C runtime takes the byte 0x1A for the end of the file. The
// mesh would then stop inside its first comment and give no tile.
TEST(ProcessUvTiles, ReadsAByte0x1AAsData)
{
    LoadedModule module;
    ScratchFolder folder("tiles-0x1a");
    // A \x escape swallows every hexadecimal digit that follows, so the blank after 1a is needed
    // to end it.
    const std::string comment = "# exported \x1a by a tool\n";
    SplitRun run =
        splitMesh(module, folder.path(), comment + "vt 0.5 0.5\nvt 1.5\x1a 0.5\nf 1 1 1\n", 1.0);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_1001.obj", "tile_1002.obj"}));
    EXPECT_EQ(
        tileFiles(folder.path()),
        filesInTextMode(Files{
            {"tile_1001.obj", comment + "vt 0.500000 0.500000\nvt 0.000000 0.000000\nf 1 1 1\n"},
            {"tile_1002.obj", comment + "vt 0.000000 0.000000\nvt 1.500000 0.500000\nf 1 1 1\n"},
        }));
}

TEST(ProcessUvTiles, ReplacingAnotherNameOfTheMeshDoesNotStopTheSplit)
{
    // A second (hard) name of the mesh at a tile name, replaced by the first
    // batch, or as a leftover temporary, removed before it: the mesh's file
    // loses a name, which changes its time of last change and its count of
    // names but not its bytes, so the later batches go on.
    const int count = 70; // two batches
    const struct {
        const char* what;
        const char* name;
    } cases[] = {{"a tile name", "tile_u0_v0.obj"}, {"a leftover temporary", ".~tile.abc123"}};
    namespace fs = boost::filesystem;
    LoadedModule module;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("tiles-mesh-name");
        const std::string mesh = meshOverTiles(count);
        writeFile(folder.path() + "output.obj", mesh);
        boost::system::error_code error;
        fs::create_hard_link(folder.path() + "output.obj", folder.path() + c.name, error);
        ASSERT_FALSE(error) << error.message();
        // Hard links share one file and its times, so this ages the mesh as well.
        ageFile(folder.path() + c.name, kLeftoverSeconds);

        SplitRun run = processUvTiles(module, folder.path(), 0.0);

        EXPECT_EQ(run.answer, 1.0f);
        EXPECT_EQ(run.console, consoleWriting(folder.path(), tileNames(0, count)));
        // Writing into the old tile instead of replacing its name would change the mesh itself,
        // and the second batch would then read tile 0 as its input.
        EXPECT_EQ(readFile(folder.path() + "output.obj"), mesh);
        EXPECT_TRUE(sameFiles(tileFiles(folder.path()), filesOverTiles(count, 0, count)));
        // That is 70 tiles and the mesh. In the second case it also shows that the old temporary
        // was removed.
        EXPECT_EQ(entryNames(folder.path()).size(), count + 1u); // no temporary stays
    }
}

TEST(ProcessUvTiles, ReplacesTileFilesWholeAndNeverAReadOnlyOne)
{
    LoadedModule module;
    ScratchFolder folder("tiles-replace");
    writeFile(folder.path() + "output.obj", meshOverTiles(3));
    // If the new text were written over this file without cutting it, the tail of '#' would
    // remain.
    writeFile(folder.path() + "tile_u0_v0.obj",
              "an earlier tile 0, longer than the new one\n" + std::string(500, '#') + "\n");
    const std::string readOnly = folder.path() + "tile_u0_v1.obj";
    writeFile(readOnly, "an earlier tile 1\n");
    writeFile(folder.path() + "tile_u0_v2.obj", "an earlier tile 2\n");
    namespace fs = boost::filesystem;
    // On POSIX systems, renaming over a file asks for rights to the folder only, so the file's own
    // mode would not prevent its replacement. The split has to respect it by itself.
    fs::permissions(readOnly,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    SplitRun run = processUvTiles(module, folder.path(), 0.0);
    // Write access is given back so that the folder can be cleared afterwards: Windows does not
    // delete a read-only file.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), tileNames(0, 2)) +
                               "\nCannot open the file: " + readOnly);
    // No temporary stays behind.
    EXPECT_EQ(tileFiles(folder.path()), (Files{
                                            {"tile_u0_v0.obj", inTextMode(tileOverTiles(3, 0))},
                                            {"tile_u0_v1.obj", "an earlier tile 1\n"},
                                            {"tile_u0_v2.obj", "an earlier tile 2\n"},
                                        }));
}

} // namespace
