// quarnel-unpack where the file system takes no more (Linux: a file-size
// limit): written in parts or in one, the run says it cannot write the mesh
// and leaves no output.
#include "support.h"
#include "unpack/unpack_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quarnel::unpack;
using quarnel::testing::FileSizeLimit;

TEST(UnpackPosix, AnOutputTheFileSystemCannotHoldIsNotWritten)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "quarnel-unpack-limit";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string mesh = "v 0 0 0\n";
    for (int i = 0; i < 4000; ++i)
        mesh += "vt 1.25 0.5\nf 1/" + std::to_string(i + 1) + " 1/" + std::to_string(i + 1) +
                " 1/" + std::to_string(i + 1) + "\n";
    std::ofstream(folder / "mesh.obj", std::ios::binary) << mesh;
    for (unsigned threads : {1u, 3u}) {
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
    fs::remove_all(folder);
}

} // namespace
