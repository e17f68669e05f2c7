// The split as its library runs it, with the mesh changed between its passes:
// every pass reads the one mesh the split opened, and a mesh that changes
// size stops the split before any further tile is replaced.
#include "support.h"
#include "tiles/tile_split.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace quarnel::testing;

TEST(TileSplit, EveryPassReadsTheMeshTheSplitOpened)
{
    const std::string first = "vt 0.5 0.5\nvt 1.5 0.5\n";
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
        {"grown", [](const std::string& folder) { writeFile(folder + "output.obj", "vt 0.5 0.5\nvt 1.5 0.5\nf\n"); },
         false},
    };
    for (const Case& c : cases) {
        ScratchFolder folder("split-mesh-changes");
        writeFile(folder.path() + "output.obj", first);
        writeFile(folder.path() + "tile_1001.obj", "old\n");
        quarnel::tiles::SplitSettings settings;
        settings.beforeEachPass = [&] { c.change(folder.path()); };
        std::ostringstream console;

        const bool written = quarnel::tiles::splitMeshByTile(folder.path(), true, console, settings);

        EXPECT_EQ(written, c.written) << c.what;
        if (c.written) {
            EXPECT_EQ(console.str(), consoleWriting(folder.path(), {"tile_1001.obj", "tile_1002.obj"}))
                << c.what;
            EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"), inTextMode(firstTile)) << c.what;
        } else {
            EXPECT_EQ(console.str(), consoleWriting(folder.path(), {"tile_1001.obj"}) +
                                         "\nCannot open the file: " + folder.path() + "output.obj")
                << c.what;
            EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"), "old\n") << c.what;
            EXPECT_EQ(entryNames(folder.path()),
                      (std::vector<std::string>{"output.obj", "tile_1001.obj"}))
                << c.what;
        }
    }
}

} // namespace
