// The split as its library runs it: with the mesh changed between its passes
// (every pass reads the one mesh the split opened, and a mesh whose bytes
// differ from what the first pass read, or whose size does, stops the split
// before any further tile is replaced; its names and times alone do not), and splitMesh()
// with any mesh, folder and names, its progress, outcomes and a refusal.
#include "support.h"
#include "testing/reference_split.h"
#include "tiles/tile_files.h"
#include "tiles/tile_split.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quarnel::testing;

TEST(TileSplit, EveryPassReadsTheMeshTheSplitOpened)
{
    // A mesh parsed again in each pass, and one in the written form, which
    // the passes write from the places its first pass found.
    const std::string firstMeshes[] = {"vt 0.5 0.5\nvt 1.5 0.5\n",
                                       "vt 0.500000 0.500000\nvt 1.500000 0.500000\n"};
    const std::string firstTile = "vt 0.500000 0.500000\nvt 0.000000 0.000000\n";
    struct Case {
        const char* what;
        void (*change)(const std::string& folder);
        bool written;
    } cases[] = {
        {"another mesh renamed over it",
         [](const std::string& folder) {
             writeFile(folder + "other.obj", "vt 0.25 0.25\nvt 1.25 0.25\nf 1 2 3\n");
             boost::system::error_code error;
             fs::rename(folder + "other.obj", folder + "output.obj", error);
         },
         true},
        {"emptied", [](const std::string& folder) { writeFile(folder + "output.obj", ""); }, false},
        {"rewritten in place at the same size",
         [](const std::string& folder) {
             std::string mesh = readFile(folder + "output.obj");
             mesh[mesh.find('5')] = '7';
             writeFile(folder + "output.obj", mesh);
         },
         false},
        // As on a file system whose clock ticks in seconds, within the second.
        {"rewritten in place at the same size, its time kept",
         [](const std::string& folder) {
             std::string mesh = readFile(folder + "output.obj");
             mesh[mesh.find('5')] = '7';
             rewriteKeepingTimes(folder + "output.obj", mesh);
         },
         false},
        // Its names and times alone: the bytes are what they were.
        {"touched", [](const std::string& folder) { ageFile(folder + "output.obj", 0); }, true},
        {"given another name, which then goes",
         [](const std::string& folder) {
             boost::system::error_code error;
             fs::create_hard_link(folder + "output.obj", folder + "second.obj", error);
             ASSERT_FALSE(error) << error.message();
             fs::remove(folder + "second.obj");
         },
         true},
        {"grown",
         [](const std::string& folder) {
             writeFile(folder + "output.obj", readFile(folder + "output.obj") + "f\n");
         },
         false},
    };
    for (const std::string& first : firstMeshes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + first);
            ScratchFolder folder("split-mesh-changes");
            writeFile(folder.path() + "output.obj", first);
            ageFile(folder.path() + "output.obj", 10); // a rewrite now gets another time
            writeFile(folder.path() + "tile_1001.obj", "old\n");
            quarnel::tiles::SplitSettings settings;
            settings.beforeEachPass = [&] { c.change(folder.path()); };
            std::ostringstream console;

            const bool written =
                quarnel::tiles::splitMeshByTile(folder.path(), true, console, settings);

            EXPECT_EQ(written, c.written);
            if (c.written) {
                EXPECT_EQ(console.str(),
                          consoleWriting(folder.path(), {"tile_1001.obj", "tile_1002.obj"}));
                EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"), inTextMode(firstTile));
            } else {
                EXPECT_EQ(console.str(), consoleWriting(folder.path(), {"tile_1001.obj"}) +
                                             "\nCannot open the file: " + folder.path() +
                                             "output.obj");
                EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"), "old\n");
                EXPECT_EQ(entryNames(folder.path()),
                          (std::vector<std::string>{"output.obj", "tile_1001.obj"}));
            }
        }
    }
}

TEST(TileSplit, TheTileTheFirstPassWritesIsTheWalksAndTakesItsTurn)
{
    // The first pass writes the first tile it meets as it reads; that tile
    // is put in place in its turn in the walk, in any batch, whatever the way
    // the others are written, as the straightforward split writes it.
    std::string manyTiles; // the first met, (9, 0), is in the second batch of 64
    for (int tile = 0; tile < 80; ++tile)
        manyTiles += "vt " + std::to_string((tile * 37 + 9) % 80 % 10) + ".250000 " +
                     std::to_string((tile * 37 + 9) % 80 / 10) + ".500000\nf 1 2 3\n";
    const std::string written = "v 1 2 3\nvt -1.000000 0.500000\nvt 1.500000 0.250000\n"
                                "vt 0.250000 0.750000\nvt 1.750000 0.000000\nf 1 2 3\n";
    struct Case {
        const char* what;
        std::string mesh;
    } cases[] = {
        {"one tile", "# one\nvt 0.5 0.25\nv 1 2 3\nvt 0.750000 0.125000\nf 1 2 3"},
        {"one tile, CR LF", "vt 0.500000 0.250000\r\nvt 0.75 0.1\r\nf 1 2 3\r\n"},
        {"first met after the walk's first, past a line outside the grid", written},
        {"the same with CR LF",
         [&] {
             std::string crLf;
             for (char c : written)
                 crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return crLf;
         }()},
        {"first met after the walk's first, parsed again",
         "vt 2.5 0.5\nvt 0.5 0.5 0\nvt 1.5 0.5\n"},
        {"only lines outside the grid", "vt -1 0\nvt 600 0\n"},
        {"eighty tiles", manyTiles},
    };
    for (const Case& c : cases) {
        for (std::size_t batchSize : {1, 2, 64}) {
            SCOPED_TRACE(std::string(c.what) + ", batches of " + std::to_string(batchSize));
            ScratchFolder reference("first-pass-reference"), folder("first-pass-tile");
            writeFile(reference.path() + "output.obj", c.mesh);
            writeFile(folder.path() + "output.obj", c.mesh);
            std::string referenceConsole;
            const bool referenceWritten =
                quarnel::reference::splitMeshByTile(reference.path(), true, referenceConsole);
            for (std::size_t at;
                 (at = referenceConsole.find(reference.path())) != std::string::npos;)
                referenceConsole.replace(at, reference.path().size(), folder.path());
            quarnel::tiles::SplitSettings settings;
            settings.batchSize = batchSize;
            std::ostringstream console;

            EXPECT_EQ(quarnel::tiles::splitMeshByTile(folder.path(), true, console, settings),
                      referenceWritten);

            EXPECT_EQ(console.str(), referenceConsole);
            EXPECT_TRUE(sameFiles(tileFiles(folder.path()), tileFiles(reference.path())));
        }
    }
}

TEST(TileSplit, ATileTheWalkCannotReplaceFailsInItsTurnAlsoWhenTheFirstPassWroteIt)
{
    // Tile (1, 0) is met first and written by the first pass; (0, 0) comes
    // first in the walk. Whichever is read-only, the walk stops there.
    const std::string mesh = "vt 1.5 0.5\nvt 0.5 0.5\nvt 2.5 0.5\n";
    for (const char* readOnly : {"tile_1001.obj", "tile_1002.obj"}) {
        SCOPED_TRACE(readOnly);
        ScratchFolder folder("first-pass-read-only");
        writeFile(folder.path() + "output.obj", mesh);
        writeFile(folder.path() + readOnly, "old\n");
        fs::permissions(folder.path() + readOnly,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        std::ostringstream console;

        EXPECT_FALSE(quarnel::tiles::splitMeshByTile(folder.path(), true, console));

        const bool firstFails = std::string(readOnly) == "tile_1001.obj";
        std::vector<std::string> written = {"tile_1001.obj"};
        if (!firstFails)
            written.push_back("tile_1002.obj");
        EXPECT_EQ(console.str(), consoleWriting(folder.path(), written) +
                                     "\nCannot open the file: " + folder.path() + readOnly);
        EXPECT_EQ(readFile(folder.path() + readOnly), "old\n");
        std::vector<std::string> names = {"output.obj", "tile_1001.obj"};
        if (!firstFails)
            names.push_back("tile_1002.obj");
        EXPECT_EQ(entryNames(folder.path()), names); // no temporary left
        EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"),
                  firstFails ? "old\n"
                             : inTextMode("vt 0.000000 0.000000\nvt 0.500000 0.500000\n"
                                          "vt 0.000000 0.000000\n"));
        fs::permissions(folder.path() + readOnly, fs::perms::owner_read | fs::perms::owner_write);
    }
}

using quarnel::tiles::SplitProgress;
using quarnel::tiles::SplitRequest;
using quarnel::tiles::SplitResult;
using quarnel::tiles::TileIndex;
using quarnel::tiles::TileOutcome;

// Enough coordinate lines in each of three tiles for progress within a pass.
std::string meshOfThreeTiles()
{
    std::string mesh = "o three\n";
    // The u values cycle through 0.5, 1.5 and 2.5, which puts 2000 coordinates in each tile; the
    // mesh comes to about 120 KB. The last face has no line end, so an unterminated final line is
    // covered as well.
    for (int line = 0; line < 6000; ++line)
        mesh += "vt " + std::to_string(line % 3) + ".5 0.25\nv 0 0 0\n";
    return mesh + "f 1/1 2/2 3/3";
}

SplitRequest requestFor(const std::string& mesh, const std::string& folder)
{
    SplitRequest request;
    request.meshPath = mesh;
    request.folder = folder;
    // Tile (1, 0) becomes "part.10". The two numbers run together, so names are unique only while
    // both have a single digit.
    request.tileName = [](int u, int v) { return "part." + std::to_string(u) + std::to_string(v); };
    return request;
}

TEST(SplitMesh, WritesTheModulesTilesAnywhereAndTellsHowFarItIs)
{
    ScratchFolder meshFolder("split-mesh-in"), out("split-mesh-out"), module("split-mesh-module");
    writeFile(meshFolder.path() + "scene.obj", meshOfThreeTiles());
    writeFile(module.path() + "output.obj", meshOfThreeTiles());
    std::ostringstream moduleConsole, console;
    quarnel::tiles::SplitSettings settings;
    settings.batchSize = 2; // two writing passes
    ASSERT_TRUE(quarnel::tiles::splitMeshByTile(module.path(), false, moduleConsole, settings));

    SplitRequest request = requestFor(meshFolder.path() + "scene.obj", out.path());
    std::vector<SplitProgress> progress;
    std::vector<TileOutcome> outcomes;
    request.progress = [&](const SplitProgress& p) { progress.push_back(p); };
    request.tileDone = [&](const TileOutcome& outcome) { outcomes.push_back(outcome); };
    EXPECT_EQ(quarnel::tiles::splitMesh(request, console, settings), SplitResult::written);

    ASSERT_EQ(outcomes.size(), 3u);
    for (int u = 0; u < 3; ++u) {
        const TileOutcome& outcome = outcomes[static_cast<std::size_t>(u)];
        const std::string name = "part." + std::to_string(u) + "0";
        const std::string moduleTile =
            readFile(module.path() + "tile_u" + std::to_string(u) + "_v0.obj");
        EXPECT_TRUE(outcome.written() && outcome.tile.u == u && outcome.tile.v == 0) << name;
        EXPECT_EQ(outcome.path, out.path() + name);
        EXPECT_EQ(readFile(outcome.path), moduleTile) << name;
        EXPECT_EQ(outcome.bytes, moduleTile.size()) << name;
    }
    std::string expectedConsole = moduleConsole.str();
    for (const auto& [from, to] :
         {std::pair{module.path() + "output.obj", meshFolder.path() + "scene.obj"},
          {module.path() + "tile_u", out.path() + "part."}})
        for (std::size_t at; (at = expectedConsole.find(from)) != std::string::npos;)
            expectedConsole.replace(at, from.size(), to);
    for (std::size_t at; (at = expectedConsole.find("_v0.obj")) != std::string::npos;)
        expectedConsole.replace(at, 7, "0");
    EXPECT_EQ(console.str(), expectedConsole);

    // Passes 0 to 2 in order, each read from 0 to the whole mesh with reports
    // between; tiles counted once the first pass has found them.
    const std::uint64_t meshBytes = readFile(meshFolder.path() + "scene.obj").size();
    ASSERT_FALSE(progress.empty());
    int pass = 0;
    std::uint64_t read = 0, reportsInPass = 0;
    for (const SplitProgress& p : progress) {
        ASSERT_TRUE(p.pass == pass || p.pass == pass + 1) << p.pass;
        if (p.pass != pass) {
            EXPECT_EQ(read, meshBytes) << "pass " << pass << " ended short";
            EXPECT_GT(reportsInPass, 2u) << "pass " << pass;
            pass = p.pass;
            read = 0;
            reportsInPass = 0;
        }
        EXPECT_GE(p.bytesRead, read);
        read = p.bytesRead;
        ++reportsInPass;
        EXPECT_EQ(p.meshBytes, meshBytes);
        EXPECT_EQ(p.tileCount, pass == 0 ? 0u : 3u);
    }
    EXPECT_EQ(pass, 2);
    EXPECT_EQ(progress.back().tilesDone, 3u);
    EXPECT_EQ(progress.back().bytesRead, meshBytes);
}

TEST(SplitMesh, RefusedBeforeWritingLeavesTheFolderAsItWas)
{
    // Where the first pass may write, its temporary goes with the refusal;
    // where it may not, nothing is written before the refusal either.
    for (bool firstPassWrites : {true, false}) {
        SCOPED_TRACE(firstPassWrites ? "first pass writes" : "first pass writes nothing");
        ScratchFolder folder("split-mesh-refused");
        writeFile(folder.path() + "scene.obj", "vt 0.5 0.5\nvt 3.5 2.5\n");
        writeFile(folder.path() + ".~tile.abc123", "a leftover of a killed split");
        const std::vector<std::string> before = {".~tile.abc123", "scene.obj"};
        SplitRequest request = requestFor(folder.path() + "scene.obj", folder.path());
        request.firstPassWrites = firstPassWrites;
        std::vector<std::pair<int, int>> seen;
        std::size_t entriesSeen = 0;
        request.beforeWriting = [&](std::span<const TileIndex> tiles) {
            for (const TileIndex& tile : tiles)
                seen.emplace_back(tile.u, tile.v);
            entriesSeen = entryNames(folder.path()).size();
            return false;
        };
        std::ostringstream console;

        EXPECT_EQ(quarnel::tiles::splitMesh(request, console), SplitResult::refused);

        EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {3, 2}}));
        EXPECT_EQ(entriesSeen, before.size() + (firstPassWrites ? 1 : 0));
        EXPECT_EQ(console.str(), "Opening file:" + folder.path() + "scene.obj\n");
        EXPECT_EQ(entryNames(folder.path()), before);
    }
}

TEST(SplitMesh, AMeshRewrittenDuringAPassFailsItBeforeAnyTileIsReplaced)
{
    // Rewritten in place at the same size halfway through the one writing
    // pass: where the pass has yet to read, what it reads there differs from
    // what the first pass read, and no tile of both meshes is put in place;
    // where it has read already, its tiles are the mesh's as the first pass
    // read it, as if the rewrite had come after the split.
    const std::string meshes[] = {
        meshOfThreeTiles(), // parsed again in its pass
        [] {                // in the written form
            std::string mesh;
            for (int line = 0; line < 6000; ++line)
                mesh += "vt " + std::to_string(line % 3) + ".500000 0.250000\nv 0 0 0\n";
            return mesh;
        }(),
    };
    const struct {
        const char* what;
        bool ahead; // of the pass
    } changes[] = {{"ahead of the pass", true}, {"behind it", false}};
    for (const std::string& first : meshes) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.what) + ", " + first.substr(0, 14));
            ScratchFolder folder("split-mesh-rewritten");
            const std::string mesh = folder.path() + "scene.obj";
            writeFile(mesh, first);
            writeFile(folder.path() + "part.00", "old\n");
            SplitRequest request = requestFor(mesh, folder.path());
            bool rewritten = false;
            request.progress = [&](const SplitProgress& p) {
                if (p.pass == 1 && p.bytesRead > 0 && p.bytesRead < p.meshBytes && !rewritten) {
                    std::string other = first;
                    other[change.ahead ? other.rfind('5') : other.find('5')] = '7';
                    rewriteKeepingTimes(mesh, other);
                    rewritten = true;
                }
            };
            quarnel::tiles::SplitSettings settings;
            settings.readBufferSize = 4096; // progress within the pass
            std::ostringstream console;

            const SplitResult result = quarnel::tiles::splitMesh(request, console, settings);

            EXPECT_TRUE(rewritten);
            if (change.ahead) {
                EXPECT_EQ(result, SplitResult::meshUnreadable);
                EXPECT_EQ(readFile(folder.path() + "part.00"), "old\n");
                EXPECT_EQ(entryNames(folder.path()),
                          (std::vector<std::string>{"part.00", "scene.obj"}));
            } else {
                EXPECT_EQ(result, SplitResult::written);
                EXPECT_EQ(readFile(folder.path() + "part.00").find("vt 0.7"), std::string::npos);
            }
        }
    }
}

TEST(TileFiles, AFolderTriedByManySplitsAtOnceStillTakesRenames)
{
    // Where a folder's names are tried by making and deleting a file (Wine),
    // another split's file at that name a moment later is not this one's
    // staying: none may conclude that the folder keeps every name.
    ScratchFolder folder("names-tried-at-once");
    std::atomic<int> keptNames{0};
    auto tryFolder = [&](int split) {
        for (int i = 0; i < 300; ++i)
            if (!quarnel::tiles::namesCanChangeIn(folder.path(),
                                                  ".~tile.p" + std::to_string(split * 1000 + i)))
                ++keptNames;
    };
    std::vector<std::thread> splits;
    for (int i = 0; i < 4; ++i)
        splits.emplace_back(tryFolder, i);
    for (std::thread& split : splits)
        split.join();

    EXPECT_EQ(keptNames, 0);
    EXPECT_EQ(entryNames(folder.path()), std::vector<std::string>{});
}

TEST(SplitMesh, AFailureIsTheOutcomeOfItsTileAndTheResult)
{
    struct Case {
        const char* what;
        const char* meshName; // the mesh written as scene.obj, or none
        bool readOnlySecondTile;
        bool emptiedBeforeWriting;
        SplitResult result;
        std::vector<TileOutcome::Failure> outcomes;
    };
    using F = TileOutcome::Failure;
    const Case cases[] = {
        {"no mesh", "missing.obj", false, false, SplitResult::meshUnreadable, {}},
        {"a read-only tile",
         "scene.obj",
         true,
         false,
         SplitResult::tileFailed,
         {F::none, F::cannotCreate}},
        {"the mesh emptied",
         "scene.obj",
         false,
         true,
         SplitResult::meshUnreadable,
         {F::meshUnreadable}},
    };
    for (const Case& c : cases) {
        ScratchFolder folder("split-mesh-failure");
        writeFile(folder.path() + "scene.obj", "vt 0.5 0.5\nvt 1.5 0.5\nvt 2.5 0.5\n");
        const std::string second = folder.path() + "part.10";
        if (c.readOnlySecondTile) {
            writeFile(second, "old");
            fs::permissions(second,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        SplitRequest request = requestFor(folder.path() + c.meshName, folder.path());
        std::vector<F> outcomes;
        request.tileDone = [&](const TileOutcome& outcome) { outcomes.push_back(outcome.failure); };
        quarnel::tiles::SplitSettings settings;
        if (c.emptiedBeforeWriting)
            settings.beforeEachPass = [&] { writeFile(folder.path() + "scene.obj", ""); };
        std::ostringstream console;

        EXPECT_EQ(quarnel::tiles::splitMesh(request, console, settings), c.result) << c.what;
        EXPECT_EQ(outcomes, c.outcomes) << c.what;
        if (c.readOnlySecondTile)
            fs::permissions(second, fs::perms::owner_read | fs::perms::owner_write);
    }
}

} // namespace
