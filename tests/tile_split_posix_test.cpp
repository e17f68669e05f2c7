// The split as its library runs it on a file system whose clock counts in
// whole seconds (ext4 with 128-byte inodes, as older ext3/ext4 and FAT
// disks): a mesh rewritten in place at the same size within the second keeps
// its size and every time, and only its bytes tell.
#include "support.h"
#include "tiles/tile_split.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace quarnel::testing;

struct Times {
    timespec modified;
    timespec changed;
    bool operator==(const Times& other) const
    {
        return modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

Times timesOf(const std::string& path)
{
    struct stat status = {};
    ::stat(path.c_str(), &status);
    return {status.st_mtim, status.st_ctim};
}

// Waits for the start of the next second of the system's clock.
void waitForTheNextSecond()
{
    const auto now = std::chrono::system_clock::now();
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now));
}

TEST(TileSplitPosix, AMeshRewrittenWithinOneTickOfACoarseClockStopsTheSplit)
{
    MountedFileSystem coarse("ext4", "16m");
    if (!coarse.refusal().empty())
        GTEST_SKIP() << coarse.refusal();
    const std::string folder = coarse.folder("coarse");
    const std::string first = "vt 0.5 0.5\nvt 1.5 0.5\n";
    std::string other = first;
    other[other.rfind('5')] = '7';
    // A stall of the machine past the second's end gives the rewrite another
    // time; then the case is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        writeFile(folder + "tile_1002.obj", "old\n");
        waitForTheNextSecond();
        writeFile(folder + "output.obj", first);
        const Times written = timesOf(folder + "output.obj");
        bool timesKept = false;
        quarnel::tiles::SplitSettings settings;
        bool rewritten = false;
        settings.beforeEachPass = [&] { // once the first pass has read the mesh
            if (rewritten)
                return;
            rewriteKeepingTimes(folder + "output.obj", other); // its time: the same second anyway
            timesKept = timesOf(folder + "output.obj") == written;
            rewritten = true;
        };
        std::ostringstream console;

        const bool split = quarnel::tiles::splitMeshByTile(folder, true, console, settings);

        if (!timesKept)
            continue;
        EXPECT_FALSE(split);
        const std::string failure = "\nCannot open the file: " + folder + "output.obj";
        EXPECT_TRUE(console.str().ends_with(failure)) << console.str();
        EXPECT_EQ(readFile(folder + "tile_1002.obj"), "old\n");
        return;
    }
    GTEST_SKIP() << "the machine never rewrote the mesh within the second";
}

} // namespace
