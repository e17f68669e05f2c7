// File services on POSIX: paths are bytes and pass through unchanged.
#include "support.h"

#include <sys/stat.h>

namespace {

using namespace quarnel::testing;
using Strings = std::vector<std::string>;

using PosixFilesTest = FileServicesTest;

TEST_F(PosixFilesTest, NamesPassByteForByte)
{
    // Not UTF-8, and a backslash that is part of the name here.
    const Strings names = {"caf\xe9.obj", "back\\slash.obj"};
    // Value 1 lists bare names and value 0 full paths. Both orders are left open, so each side is
    // sorted before comparing.
    for (const std::string& name : names)
        writeFile(inside(name));
    EXPECT_EQ(sorted(listAndRead(folder(), 1)), sorted(names));
    EXPECT_EQ(sorted(listAndRead(folder(), 0)),
              sorted({inside("caf\xe9.obj"), inside("back\\slash.obj")}));
    EXPECT_EQ(module.call("directoryClear", folder()), 0.0f);
}

TEST_F(PosixFilesTest, RelativeFolderGivesRelativePaths)
{
    fs::create_directory(inside("meshes"));
    writeFile(inside("meshes") + "/a.obj");
    // The current folder belongs to the whole process, so it is put back before anything is
    // compared; later tests would otherwise start in this one's folder.
    const fs::path before = fs::current_path();
    fs::current_path(folder());
    const Strings entries = listAndRead("meshes", 0);
    const float created = module.call("createDatFile", "meshes/b.dat");
    fs::current_path(before);
    EXPECT_EQ(entries, Strings{"meshes/a.obj"});
    EXPECT_EQ(created, 0.0f);
}

TEST_F(PosixFilesTest, CreateDatFileOnWhatIsNoFileFails)
{
    // Nobody reads from this FIFO, so a plain blocking open for writing would wait forever. The
    // call has to return 1 instead of hanging.
    ASSERT_EQ(mkfifo(inside("fifo").c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/null"), inside("fifo")})
        EXPECT_EQ(module.call("createDatFile", path), 1.0f) << path;
    // A refusal must also leave the path as it was, not replaced by a regular file.
    EXPECT_EQ(fs::status(fs::path("/dev/null")).type(), fs::character_file);
    EXPECT_EQ(fs::status(fs::path(inside("fifo"))).type(), fs::fifo_file);
}

} // namespace
