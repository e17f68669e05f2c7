// processUvTiles with the Windows C runtime's text mode (CRLF read as line
// ends, and tile files written with CRLF), and a tile file that another
// handle holds without sharing.
#include "support.h"

#include <gtest/gtest.h>

#include <share.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace quarnel::testing;

TEST(ProcessUvTilesWindows, ReadsAndWritesLinesInTextMode)
{
    struct Case {
        const char* what;
        std::string mesh;
    } cases[] = {
        {"CRLF mesh", "v 1 2 3\r\nvt 0.5 0.5\r\nvt 1.5 0.5\r\nf 1 1 1\r\n"},
        {"LF mesh", "v 1 2 3\nvt 0.5 0.5\nvt 1.5 0.5\nf 1 1 1\n"},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        ScratchFolder folder("tiles-text-mode");
        SplitRun run = splitMesh(module, folder.path(), c.mesh, 1.0);
        EXPECT_EQ(run.answer, 1.0f) << c.what;
        EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"),
                  "v 1 2 3\r\nvt 0.500000 0.500000\r\nvt 0.000000 0.000000\r\nf 1 1 1\r\n")
            << c.what;
        EXPECT_EQ(readFile(folder.path() + "tile_1002.obj"),
                  "v 1 2 3\r\nvt 0.000000 0.000000\r\nvt 1.500000 0.500000\r\nf 1 1 1\r\n")
            << c.what;
    }
}

TEST(ProcessUvTilesWindows, LeavesATileFileThatIsHeldOpenWithoutSharing)
{
    LoadedModule module;
    ScratchFolder folder("tiles-held-open");
    writeFile(folder.path() + "output.obj", "vt 0.5 0.5\nvt 1.5 0.5\nvt 2.5 0.5\n");
    const std::string held = folder.path() + "tile_1002.obj";
    writeFile(held, "an earlier tile\n");

    std::FILE* holder = _fsopen(held.c_str(), "r", _SH_DENYRW);
    ASSERT_NE(holder, nullptr);
    SplitRun run = processUvTiles(module, folder.path(), 1.0);
    std::fclose(holder);

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_1001.obj", "tile_1002.obj"}) +
                               "\nCannot open the file: " + held);
    EXPECT_EQ(readFile(held), "an earlier tile\n");
    EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"),
              "vt 0.500000 0.500000\r\nvt 0.000000 0.000000\r\nvt 0.000000 0.000000\r\n");
    // Neither the third tile nor any temporary is there.
    EXPECT_EQ(entryNames(folder.path()),
              (std::vector<std::string>{"output.obj", "tile_1001.obj", "tile_1002.obj"}));
}

} // namespace
