// quarnel-unpack where the file system takes no more (Linux: a file-size
// limit): written in parts or in one, the run says it cannot write the mesh
// and leaves no output. Its default threads on the processors it may run on.
#include "programs/processors.h"
#include "support.h"
#include "unpack/unpack_run.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quarnel::unpack;
using quarnel::testing::FileSizeLimit;

TEST(UnpackPosix, AnOutputTheFileSystemCannotHoldIsNotWritten)
{
    namespace fs = std::filesystem;
    // A folder of this run's own: runs at once never share one.
    const quarnel::testing::ScratchFolder scratch("unpack-limit");
    const fs::path folder = scratch.path();
    // Elements that keep their indices, and coordinates that faces of two
    // tiles share.
    std::string keeping = "v 0 0 0\n", sharing = "v 0 0 0\nvt 0.9 0.5\nvt 1.1 0.5\n";
    for (int i = 0; i < 4000; ++i) {
        keeping += "vt 1.25 0.5\nf 1/" + std::to_string(i + 1) + " 1/" + std::to_string(i + 1) +
                   " 1/" + std::to_string(i + 1) + "\n";
        sharing += i % 2 ? "vt 9.5 9.5\nf 1/1 1/2 1/1\n" : "vt 9.5 9.5\nf 1/2 1/1 1/2\n";
    }
    for (const std::string& mesh : {keeping, sharing})
        for (unsigned threads : {1u, 3u}) {
            std::ofstream(folder / "mesh.obj", std::ios::binary) << mesh;
            UnpackOptions options;
            options.mesh = (folder / "mesh.obj").string();
            options.out = (folder / "out").string();
            options.quiet = true;
            options.threads = threads;
            options.leastPart = 4096; // parts of a small mesh
            const FileSizeLimit limit(mesh.size() / 2);
            ASSERT_TRUE(limit.set());
            EXPECT_EQ(runUnpack(options), kOutputFailed) << threads << " threads";
            EXPECT_FALSE(fs::exists(folder / "out")) << threads << " threads";
        }
}

TEST(UnpackPosix, DefaultThreadsFollowTheProcessorsItMayRunOn)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned onOne = quarnel::programs::defaultThreads();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOne, 1u);
    EXPECT_EQ(quarnel::programs::defaultThreads(),
              std::min<unsigned>(static_cast<unsigned>(CPU_COUNT(&all)),
                                 quarnel::programs::kMostThreads));
}

} // namespace
