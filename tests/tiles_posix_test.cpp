// processUvTiles where the platform's file system shows: long paths, line
// ends passed through as bytes, a device that refuses writes.
#include "tiles_support.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

namespace {

using namespace quarnel::testing;

TEST(ProcessUvTilesPosix, TakesPathsLongerThan255Characters)
{
    LoadedModule module;
    ScratchFolder scratch("tiles-long-path");
    std::string folder = scratch.path() + std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
    boost::filesystem::create_directories(folder);
    ASSERT_GT(folder.size(), 400u);
    writeBytes(folder + "output.obj", "vt 0.5 0.5\nvt 1.5 0.5\n");

    SplitRun run = processUvTiles(module, folder, 1.0);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(folder, {"tile_1001.obj", "tile_1002.obj"}));
    EXPECT_EQ(readBytes(folder + "tile_1002.obj"), "vt 0.000000 0.000000\nvt 1.500000 0.500000\n");
}

TEST(ProcessUvTilesPosix, PassesLineEndsThroughAsBytes)
{
    struct Case {
        const char* what;
        std::string mesh;
        std::string tile; // tile_u0_v0.obj, or "" for none
    } cases[] = {
        {"CRLF", "v 1 2 3\r\nvt 0.5 0.5\r\nf 1 1 1\r\n",
         "v 1 2 3\r\nvt 0.500000 0.500000\nf 1 1 1\r\n"},
        {"CR only: one line, copied", "v 1 2 3\rvt 0.5 0.5\r", ""},
        {"CR only: one coordinate line", "vt 0.5 0.5\rvt 1.5 0.5\r", "vt 0.500000 0.500000\n"},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        ScratchFolder folder("tiles-line-ends");
        writeBytes(folder.path() + "output.obj", c.mesh);
        EXPECT_EQ(processUvTiles(module, folder.path(), 0.0).answer, 1.0f) << c.what;
        if (c.tile.empty())
            EXPECT_EQ(entryNames(folder.path()), std::vector<std::string>{"output.obj"}) << c.what;
        else
            EXPECT_EQ(readBytes(folder.path() + "tile_u0_v0.obj"), c.tile) << c.what;
    }
}

TEST(ProcessUvTilesPosix, ReportsATileFileThatCannotBeWritten)
{
    LoadedModule module;
    ScratchFolder folder("tiles-full-device");
    writeBytes(folder.path() + "output.obj", "vt 0.5 0.5\nvt 0.5 1.5\nvt 0.5 2.5\n");
    boost::filesystem::create_symlink("/dev/full", folder.path() + "tile_u0_v1.obj");

    SplitRun run = processUvTiles(module, folder.path(), 0.0);

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_u0_v0.obj", "tile_u0_v1.obj"}) +
                               "\nCannot write the file: " + folder.path() + "tile_u0_v1.obj");
    EXPECT_EQ(readBytes(folder.path() + "tile_u0_v0.obj"),
              "vt 0.500000 0.500000\nvt 0.000000 0.000000\nvt 0.000000 0.000000\n");
    // The tile after the failure was written in the same batch; it does not
    // stay behind.
    EXPECT_FALSE(exists(folder.path() + "tile_u0_v2.obj"));
}

} // namespace
