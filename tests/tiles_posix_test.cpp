// processUvTiles where the platform's file system shows: long paths, line
// ends passed through as bytes, limits on writing, links, and what is not a
// regular file.
#include "support.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <csignal>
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
    SplitRun run = splitMesh(module, folder, "vt 0.5 0.5\nvt 1.5 0.5\n", 1.0);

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
        EXPECT_EQ(splitMesh(module, folder.path(), c.mesh, 0.0).answer, 1.0f) << c.what;
        if (c.tile.empty())
            EXPECT_EQ(entryNames(folder.path()), std::vector<std::string>{"output.obj"}) << c.what;
        else
            EXPECT_EQ(readFile(folder.path() + "tile_u0_v0.obj"), c.tile) << c.what;
    }
}

// A mesh over tiles (0, 0) .. (0, count - 1), one coordinate line each,
// followed by `padding` bytes of comment.
std::string meshOverTiles(int count, std::size_t padding = 0)
{
    std::string mesh;
    for (int v = 0; v < count; ++v)
        mesh += "vt 0.5 " + std::to_string(v) + ".5\n";
    if (padding > 0)
        mesh += "#" + std::string(padding - 2, 'x') + "\n";
    return mesh;
}

// What tile (0, tile) of meshOverTiles(count, padding) holds.
std::string tileOverTiles(int count, int tile, std::size_t padding = 0)
{
    std::string text;
    for (int v = 0; v < count; ++v)
        text += v == tile ? "vt 0.500000 " + std::to_string(v) + ".500000\n"
                          : std::string("vt 0.000000 0.000000\n");
    if (padding > 0)
        text += "#" + std::string(padding - 2, 'x') + "\n";
    return text;
}

std::string tileName(int v)
{
    return "tile_u0_v" + std::to_string(v) + ".obj";
}

std::vector<std::string> tileNames(int from, int to)
{
    std::vector<std::string> names;
    for (int v = from; v < to; ++v)
        names.push_back(tileName(v));
    return names;
}

TEST(ProcessUvTilesPosix, AFileSizeLimitEndsTheSplitWhereTheWalkWouldAndKeepsOlderTiles)
{
    // Tiles 0..9 come to 2315 bytes, tiles 10..14 to 2316 ("10.500000" is a
    // digit longer): with a limit of 2315 bytes the walk completes tiles 0..9
    // and fails at 10, although all fifteen are written in one batch. (The
    // limit holds for the captured console lines too: they stay below it.)
    const int count = 15;
    const std::size_t padding = 2000;
    LoadedModule module;
    ScratchFolder folder("tiles-size-limit");
    writeFile(folder.path() + "output.obj", meshOverTiles(count, padding));
    writeFile(folder.path() + tileName(3), "an earlier tile 3\n");
    for (int v = 10; v < count; ++v)
        writeFile(folder.path() + tileName(v), "an earlier tile " + std::to_string(v) + "\n");
    ASSERT_EQ(tileOverTiles(count, 9, padding).size(), 2315u);

    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limit = before;
    limit.rlim_cur = 2315;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    SplitRun run = processUvTiles(module, folder.path(), 0.0);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), tileNames(0, 11)) +
                               "\nCannot write the file: " + folder.path() + tileName(10));
    std::vector<std::string> expectedNames = tileNames(0, count);
    expectedNames.push_back("output.obj");
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(entryNames(folder.path()), expectedNames); // no temporaries
    for (int v = 0; v < 10; ++v)
        EXPECT_EQ(readFile(folder.path() + tileName(v)), tileOverTiles(count, v, padding))
            << "tile " << v;
    for (int v = 10; v < count; ++v)
        EXPECT_EQ(readFile(folder.path() + tileName(v)),
                  "an earlier tile " + std::to_string(v) + "\n")
            << "tile " << v;
}

// A small file system of its own, mounted for the test (root only).
class SmallFileSystem {
  public:
    SmallFileSystem(const std::string& folder, const std::string& size) : folder_(folder)
    {
        mounted_ =
            ::mount("quarnel-test", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount(folder_.c_str());
    }
    bool mounted() const { return mounted_; }

  private:
    std::string folder_;
    bool mounted_;
};

TEST(ProcessUvTilesPosix, OnAFullFileSystemCompletesTheTilesTheWalkWould)
{
    ScratchFolder scratch("tiles-full");
    SmallFileSystem small(scratch.path(), "36k");
    if (!small.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root (and a system that allows it)";
    // Mesh and tile files of about 6 KB: the walk completes as many tiles as
    // fit whole into the room left after the mesh, and fails at the next.
    const int count = 10;
    const std::size_t padding = 6000;
    LoadedModule module;
    writeFile(scratch.path() + "output.obj", meshOverTiles(count, padding));
    const std::size_t tileSize = tileOverTiles(count, 0, padding).size();
    struct statvfs room;
    ASSERT_EQ(statvfs(scratch.path().c_str(), &room), 0);
    const std::size_t blocksPerTile = (tileSize + room.f_bsize - 1) / room.f_bsize;
    const int walkCompletes = static_cast<int>(room.f_bavail / blocksPerTile);
    ASSERT_LT(walkCompletes, count);

    SplitRun run = processUvTiles(module, scratch.path(), 0.0);

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(scratch.path(), tileNames(0, walkCompletes + 1)) +
                               "\nCannot write the file: " + scratch.path() +
                               tileName(walkCompletes));
    std::vector<std::string> expectedNames = tileNames(0, walkCompletes);
    expectedNames.push_back("output.obj");
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(entryNames(scratch.path()), expectedNames);
    for (int v = 0; v < walkCompletes; ++v)
        EXPECT_EQ(readFile(scratch.path() + tileName(v)), tileOverTiles(count, v, padding))
            << "tile " << v;
}

TEST(ProcessUvTilesPosix, ReplacesALinkAtATileNameAndNeverWritesThroughIt)
{
    LoadedModule module;
    ScratchFolder folder("tiles-links");
    ScratchFolder outside("tiles-links-outside");
    const std::string mesh = meshOverTiles(2);
    writeFile(folder.path() + "output.obj", mesh);
    writeFile(outside.path() + "precious.txt", "not a tile\n");
    boost::filesystem::create_symlink(outside.path() + "precious.txt", folder.path() + tileName(0));
    boost::filesystem::create_symlink(folder.path() + "output.obj", folder.path() + tileName(1));

    SplitRun run = processUvTiles(module, folder.path(), 0.0);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(readFile(outside.path() + "precious.txt"), "not a tile\n");
    EXPECT_EQ(readFile(folder.path() + "output.obj"), mesh);
    for (int v = 0; v < 2; ++v) {
        EXPECT_FALSE(boost::filesystem::is_symlink(folder.path() + tileName(v))) << "tile " << v;
        EXPECT_EQ(readFile(folder.path() + tileName(v)), tileOverTiles(2, v)) << "tile " << v;
    }
}

TEST(ProcessUvTilesPosix, ReadsOnlyARegularFileAsTheMesh)
{
    struct Case {
        const char* what;
        void (*make)(const std::string& mesh, const std::string& elsewhere);
        float answer;
    } cases[] = {
        {"a link to a device",
         [](const std::string& mesh, const std::string&) {
             boost::filesystem::create_symlink("/dev/zero", mesh);
         },
         0.0f},
        {"a FIFO",
         [](const std::string& mesh, const std::string&) { ::mkfifo(mesh.c_str(), 0600); }, 0.0f},
        {"a link to a regular file",
         [](const std::string& mesh, const std::string& elsewhere) {
             writeFile(elsewhere, "vt 0.5 0.5\n");
             boost::filesystem::create_symlink(elsewhere, mesh);
         },
         1.0f},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        ScratchFolder folder("tiles-mesh-kind");
        c.make(folder.path() + "output.obj", folder.path() + "elsewhere.obj");
        SplitRun run = processUvTiles(module, folder.path(), 1.0);
        EXPECT_EQ(run.answer, c.answer) << c.what;
        if (c.answer == 0.0f)
            EXPECT_EQ(run.console, "\nCannot open the file: " + folder.path() + "output.obj")
                << c.what;
        else
            EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"), "vt 0.500000 0.500000\n")
                << c.what;
    }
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
