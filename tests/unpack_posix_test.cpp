// quarnel-unpack where the file system takes no more (Linux: a file-size
// limit): written in parts or in one, the run says it cannot write the mesh
// and leaves no output. Its default threads on the processors it may run on.
#include "programs/processors.h"
#include "support.h"
#include "unpack/unpack_run.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

// On ext4 with 128-byte inodes the times count whole seconds: a mesh
// rewritten in place at the same size within the second it was written in
// keeps its size and times, and only its bytes tell. Needs root for the
// loop image.
TEST(UnpackPosix, AMeshRewrittenWithinOneTickOfACoarseClockWritesNothing)
{
    namespace fs = std::filesystem;
    const quarnel::testing::MountedFileSystem coarse("ext4", "16m");
    if (!coarse.refusal().empty())
        GTEST_SKIP() << coarse.refusal();
    const fs::path folder = coarse.folder("coarse");
    std::string mesh = "v 0 0 0\n";
    for (int i = 1; i <= 2000; ++i)
        mesh += "vt 1.5 0.5\nf 1/" + std::to_string(i) + " 1/" + std::to_string(i) + " 1/" +
                std::to_string(i) + "\n";
    std::string other = mesh;
    other[other.find("vt 1.5 0.5", mesh.size() / 2) + 9] = '7'; // the same tile
    auto timesOf = [&] {
        struct stat status = {};
        ::stat((folder / "mesh.obj").c_str(), &status);
        return std::pair(status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
                         status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec);
    };
    // A stall of the machine past the second's end gives the rewrite another
    // time; then the case is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto now = std::chrono::system_clock::now();
        std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now));
        std::ofstream(folder / "mesh.obj", std::ios::binary) << mesh;
        const auto written = timesOf();
        bool timesKept = false;
        UnpackOptions options;
        options.mesh = (folder / "mesh.obj").string();
        options.quiet = true;
        options.threads = 3;
        options.leastPart = 8192; // parts on threads
        options.betweenPasses = [&] {
            std::FILE* file = std::fopen(options.mesh.c_str(), "r+b");
            ASSERT_NE(file, nullptr);
            std::fwrite(other.data(), 1, other.size(), file);
            std::fclose(file);
            timesKept = timesOf() == written;
        };
        const int status = runUnpack(options);
        if (!timesKept)
            continue;
        EXPECT_EQ(status, kMeshUnreadable);
        EXPECT_FALSE(fs::exists(folder / "mesh_unpacked"));
        return;
    }
    GTEST_SKIP() << "the machine never rewrote the mesh within the second";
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
