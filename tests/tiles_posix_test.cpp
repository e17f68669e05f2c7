// processUvTiles where the platform's file system shows: long paths, line
// ends passed through as bytes, a device that refuses writes.
#include "support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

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
    writeFile(folder + "output.obj", "vt 0.5 0.5\nvt 1.5 0.5\n");

    SplitRun run = processUvTiles(module, folder, 1.0);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(folder, {"tile_1001.obj", "tile_1002.obj"}));
    EXPECT_EQ(readFile(folder + "tile_1002.obj"), "vt 0.000000 0.000000\nvt 1.500000 0.500000\n");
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
        writeFile(folder.path() + "output.obj", c.mesh);
        EXPECT_EQ(processUvTiles(module, folder.path(), 0.0).answer, 1.0f) << c.what;
        if (c.tile.empty())
            EXPECT_EQ(entryNames(folder.path()), std::vector<std::string>{"output.obj"}) << c.what;
        else
            EXPECT_EQ(readFile(folder.path() + "tile_u0_v0.obj"), c.tile) << c.what;
    }
}

TEST(ProcessUvTilesPosix, ReportsATileFileThatCannotBeWritten)
{
    LoadedModule module;
    ScratchFolder folder("tiles-full-device");
    writeFile(folder.path() + "output.obj", "vt 0.5 0.5\nvt 0.5 1.5\nvt 0.5 2.5\n");
    boost::filesystem::create_symlink("/dev/full", folder.path() + "tile_u0_v1.obj");

    SplitRun run = processUvTiles(module, folder.path(), 0.0);

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_u0_v0.obj", "tile_u0_v1.obj"}) +
                               "\nCannot write the file: " + folder.path() + "tile_u0_v1.obj");
    EXPECT_EQ(readFile(folder.path() + "tile_u0_v0.obj"),
              "vt 0.500000 0.500000\nvt 0.000000 0.000000\nvt 0.000000 0.000000\n");
    // The tile after the failure was written in the same batch; it does not
    // stay behind.
    EXPECT_FALSE(fs::exists(folder.path() + "tile_u0_v2.obj"));
}

TEST(ProcessUvTilesPosix, WritesFewerFilesAtOnceWhenTheProcessRunsOutOfFileHandles)
{
    LoadedModule module;
    ScratchFolder folder("tiles-few-handles");
    std::string mesh;
    std::vector<std::string> names;
    for (int v = 0; v < 30; ++v) {
        mesh += "vt 0.5 " + std::to_string(v) + ".5\n";
        names.push_back("tile_u0_v" + std::to_string(v) + ".obj");
    }
    writeFile(folder.path() + "output.obj", mesh);

    // Room for the mesh and a handful of tile files at a time.
    std::size_t open = entryNames("/proc/self/fd").size();
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit few = before;
    few.rlim_cur = open + 8;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    SplitRun run = processUvTiles(module, folder.path(), 0.0);
    setrlimit(RLIMIT_NOFILE, &before);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), names));
    for (int v = 0; v < 30; ++v) {
        std::string expected;
        for (int line = 0; line < 30; ++line)
            expected += line == v ? "vt 0.500000 " + std::to_string(v) + ".500000\n"
                                  : std::string("vt 0.000000 0.000000\n");
        EXPECT_EQ(readFile(folder.path() + names[static_cast<std::size_t>(v)]), expected)
            << "tile " << v;
    }
}

} // namespace
