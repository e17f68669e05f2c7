// processUvTiles where the platform's file system shows: long paths, line
// ends passed through as bytes, limits on writing, links, and what is not a
// regular file.
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

// Allocation failure on demand: once armed, the allocation that brings the
// count to zero throws, as it would with the memory exhausted. The module
// takes operator new from the program that loads it.
namespace {
// A stored n lets n allocations succeed and fails the one after them. That failure takes the
// counter to -1, so one arming fails one allocation and the code that handles the failure can
// allocate again. It is atomic because any thread may allocate.
std::atomic<long> allocationsUntilFailure{-1}; // -1: never fail
} // namespace

// Replaces the global operator for the whole program. The standard array form calls this one, so
// arrays are counted too.
void* operator new(std::size_t size)
{
    // fetch_sub returns the value before the subtraction: armed with 2, two calls see 2 and 1 and
    // succeed, and the third sees 0 and throws. The load comes first so that a disarmed counter
    // stays where it is instead of running downwards.
    if (allocationsUntilFailure.load() >= 0 && allocationsUntilFailure.fetch_sub(1) == 0)
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory here, while operator new
    // must return a distinct pointer even for size 0. Hence at least one byte is requested.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // new takes its memory from malloc

// Must be replaced together with operator new: memory from malloc has to go back through free.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

// The form called where the size is known at the delete. The size goes unused, since free needs
// the pointer alone.
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using namespace quarnel::testing;

TEST(ProcessUvTilesPosix, TakesPathsLongerThan255Characters)
{
    LoadedModule module;
    ScratchFolder scratch("tiles-long-path");
    // Each folder name stays at 200 characters, below the usual limit of 255 for one name, so that
    // it is the length of the whole path that is tested.
    std::string folder = scratch.path() + std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
    boost::filesystem::create_directories(folder);
    ASSERT_GT(folder.size(), 400u);
    SplitRun run = splitMesh(module, folder, "vt 0.5 0.5\nvt 1.5 0.5\n", 1.0);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(folder, {"tile_1001.obj", "tile_1002.obj"}));
    // The coordinate of the other tile stays as a line of zeros, so the lines keep their count and
    // order and face indices still point at the right ones. The tile's own 1.5 is written as it
    // is, not shifted into 0..1.
    EXPECT_EQ(readFile(folder + "tile_1002.obj"), "vt 0.000000 0.000000\nvt 1.500000 0.500000\n");
}

TEST(ProcessUvTilesPosix, PassesLineEndsThroughAsBytes)
{
    // A copied line keeps its CR, while a rewritten coordinate line ends in a bare LF. Without any
    // LF the whole mesh is a single line: starting with "v" it holds no coordinate and yields no
    // tile, and starting with "vt" it yields one coordinate, with the text after the second number
    // dropped.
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
        // Compares the whole listing, so an unexpected tile under another name or a leftover
        // temporary fails the case too.
        if (c.tile.empty())
            EXPECT_EQ(entryNames(folder.path()), std::vector<std::string>{"output.obj"}) << c.what;
        else
            EXPECT_EQ(readFile(folder.path() + "tile_u0_v0.obj"), c.tile) << c.what;
    }
}

TEST(ProcessUvTilesPosix, AFileSizeLimitEndsTheSplitWhereTheWalkWouldAndKeepsOlderTiles)
{
    // Tiles 10..14 are a byte longer than tiles 0..9 ("10.500000" is a digit
    // longer): with the size of tile 9 as the limit the walk completes tiles
    // 0..9 and fails at 10, although all fifteen are written in one batch.
    // (The limit holds for the captured console lines too: they stay below.)
    const int count = 15;
    const std::size_t padding = 2000;
    LoadedModule module;
    ScratchFolder folder("tiles-size-limit");
    writeFile(folder.path() + "output.obj", meshOverTiles(count, padding));
    Files earlier;
    for (int v : {3, 10, 11, 12, 13, 14}) {
        earlier[tileName(v)] = "an earlier tile " + std::to_string(v) + "\n";
        writeFile(folder.path() + tileName(v), earlier[tileName(v)]);
    }
    const std::size_t tenTiles = tileOverTiles(count, 9, padding).size();
    ASSERT_EQ(tileOverTiles(count, 10, padding).size(), tenTiles + 1);

    SplitRun run{};
    {
        const FileSizeLimit limit(tenTiles);
        ASSERT_TRUE(limit.set());
        run = processUvTiles(module, folder.path(), 0.0);
    }

    EXPECT_EQ(expectWalkStoppedAt(run, folder.path(),
                                  consoleWriting(folder.path(), tileNames(0, count)),
                                  filesOverTiles(count, 0, count, padding), earlier, "size limit"),
              "Cannot write the file: " + folder.path() + tileName(10));
}

TEST(ProcessUvTilesPosix, OnAFullFileSystemCompletesTheTilesTheWalkWould)
{
    MountedFileSystem small("tmpfs", "36k");
    if (!small.refusal().empty())
        GTEST_SKIP() << small.refusal();
    const std::string folder = small.folder("full");
    // Mesh and tile files of about 6 KB: the walk completes as many tiles as
    // fit whole into the room left after the mesh, and fails at the next.
    const int count = 10;
    const std::size_t padding = 6000;
    LoadedModule module;
    writeFile(folder + "output.obj", meshOverTiles(count, padding));
    const std::size_t tileSize = tileOverTiles(count, 0, padding).size();
    struct statvfs room;
    ASSERT_EQ(statvfs(folder.c_str(), &room), 0);
    const std::size_t blocksPerTile = (tileSize + room.f_bsize - 1) / room.f_bsize;
    const int walkCompletes = static_cast<int>(room.f_bavail / blocksPerTile);
    ASSERT_LT(walkCompletes, count);

    SplitRun run = processUvTiles(module, folder, 0.0);

    EXPECT_EQ(expectWalkStoppedAt(run, folder, consoleWriting(folder, tileNames(0, count)),
                                  filesOverTiles(count, 0, count, padding), {}, "full"),
              "Cannot write the file: " + folder + tileName(walkCompletes));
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
    for (int v = 0; v < 2; ++v)
        EXPECT_FALSE(boost::filesystem::is_symlink(folder.path() + tileName(v))) << "tile " << v;
    EXPECT_TRUE(sameFiles(filesIn(folder.path(), tileNames(0, 2)), filesOverTiles(2, 0, 2)));
}

TEST(ProcessUvTilesPosix, ReadsOnlyARegularFileAsTheMesh)
{
    // What counts is the kind of file the name leads to: a link is followed, and accepted if it
    // ends at a regular file. The refused kinds could otherwise hang the split, as /dev/zero never
    // ends and opening a FIFO for reading normally waits for a writer.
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
    const int count = 30;
    writeFile(folder.path() + "output.obj", meshOverTiles(count));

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
    EXPECT_EQ(run.console, consoleWriting(folder.path(), tileNames(0, count)));
    EXPECT_TRUE(
        sameFiles(filesIn(folder.path(), tileNames(0, count)), filesOverTiles(count, 0, count)));
}

// The names in `folder` that are neither the mesh nor a tile file.
std::vector<std::string> strayNames(const std::string& folder)
{
    std::vector<std::string> stray;
    // rfind with position 0 can match only at the start of the name, so this is a prefix test. The
    // temporaries start with ".~tile" and therefore count as stray.
    for (const std::string& name : entryNames(folder))
        if (name != "output.obj" && name.rfind("tile_", 0) != 0)
            stray.push_back(name);
    return stray;
}

TEST(ProcessUvTilesPosix, ReclaimsTheTemporariesOfDeadSplitsOnly)
{
    LoadedModule module;
    ScratchFolder folder("tiles-leftovers");
    writeFile(folder.path() + "output.obj", meshOverTiles(2));
    const std::vector<std::string> dead = {".~tile.k3x9qz", ".~tile_u0_v0.obj.partial",
                                           ".~tile_u0_v0.obj.7.partial"};
    const std::vector<std::string> untouched = {
        ".~tile.running", // held by a split that still runs (locked below)
        ".~tile.young1",  // unlocked, but written lately: a split elsewhere may own it
        ".~tile.ABCDEF",  // not a name a split gives
        ".~tile.k3x9qzz", "notes.partial", ".~tile_u0_v0.obj", "u0_v0.obj.partial"};
    for (const std::string& name : dead) {
        writeFile(folder.path() + name, "left by a killed split\n");
        ageFile(folder.path() + name, kLeftoverSeconds);
    }
    for (int n = 0; n < 1000; ++n) { // as many names as an earlier version could take for one tile
        const std::string name =
            folder.path() + ".~tile_u0_v1.obj." + std::to_string(n) + ".partial";
        writeFile(name);
        ageFile(name, kLeftoverSeconds);
    }
    for (const std::string& name : untouched) {
        writeFile(folder.path() + name, "not a leftover\n");
        if (name != ".~tile.young1")
            ageFile(folder.path() + name, kLeftoverSeconds);
    }
    fs::create_directory(folder.path() + ".~tile.folder");
    const std::string running = folder.path() + ".~tile.running";
    int lock = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    SplitRun run = processUvTiles(module, folder.path(), 0.0);
    ::close(lock);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), tileNames(0, 2)));
    std::vector<std::string> expected = untouched;
    expected.push_back(".~tile.folder");
    EXPECT_EQ(strayNames(folder.path()), sorted(expected));
    for (const std::string& name : untouched)
        EXPECT_EQ(readFile(folder.path() + name), "not a leftover\n") << name;
    EXPECT_TRUE(sameFiles(filesIn(folder.path(), tileNames(0, 2)), filesOverTiles(2, 0, 2)));
}

TEST(ProcessUvTilesPosix, ALeftoverNameNeverTakesALinksTargetOrTheMesh)
{
    // Old enough and unlocked: only what the names lead to keeps them.
    struct Case {
        const char* what;
        const char* mesh; // output.obj is a link to it when not output.obj
        const char* link; // a link named as a temporary, to the precious file, or null
    } cases[] = {
        {"a link named as a temporary, to a file elsewhere", "output.obj", ".~tile.abcdef"},
        {"the mesh's file named as a temporary", ".~tile.m3shes", nullptr},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("tiles-leftover-links");
        ScratchFolder outside("tiles-leftover-outside");
        const std::string precious = outside.path() + "thesis.txt";
        writeFile(precious, "not a leftover\n");
        ageFile(precious, kLeftoverSeconds);
        writeFile(folder.path() + c.mesh, meshOverTiles(1));
        ageFile(folder.path() + c.mesh, kLeftoverSeconds);
        if (std::string(c.mesh) != "output.obj")
            fs::create_symlink(c.mesh, folder.path() + "output.obj");
        if (c.link)
            fs::create_symlink(precious, folder.path() + c.link);

        EXPECT_EQ(processUvTiles(module, folder.path(), 0.0).answer, 1.0f);

        EXPECT_EQ(readFile(precious), "not a leftover\n");
        EXPECT_EQ(readFile(folder.path() + "output.obj"), meshOverTiles(1));
        EXPECT_EQ(readFile(folder.path() + tileName(0)), tileOverTiles(1, 0));
    }
}

TEST(ProcessUvTilesPosix, NeverReplacesTheMeshThroughALinkAtItsPath)
{
    // output.obj reaches its file through a tile name: that tile fails, as
    // one that cannot be created, and the mesh keeps its content.
    struct Case {
        const char* what;
        int failingTile;
        void (*make)(const std::string& folder, const std::string& elsewhere);
    } cases[] = {
        {"output.obj a link to a tile file", 0,
         [](const std::string& folder, const std::string&) {
             writeFile(folder + tileName(0), meshOverTiles(2));
             fs::create_symlink(tileName(0), folder + "output.obj");
         }},
        {"output.obj a link to a link at a tile name", 1,
         [](const std::string& folder, const std::string& elsewhere) {
             writeFile(elsewhere + "mesh.obj", meshOverTiles(2));
             fs::create_symlink(elsewhere + "mesh.obj", folder + tileName(1));
             fs::create_symlink(folder + tileName(1), folder + "output.obj");
         }},
        {"output.obj a link through another name of the folder", 0,
         [](const std::string& folder, const std::string& elsewhere) {
             writeFile(folder + tileName(0), meshOverTiles(2));
             fs::create_directory_symlink(folder, elsewhere + "same");
             fs::create_symlink(elsewhere + "same/" + tileName(0), folder + "output.obj");
         }},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("tiles-mesh-through-tile");
        ScratchFolder elsewhere("tiles-mesh-elsewhere");
        c.make(folder.path(), elsewhere.path());

        SplitRun run = processUvTiles(module, folder.path(), 0.0);

        EXPECT_EQ(run.answer, 0.0f);
        EXPECT_EQ(run.console, consoleWriting(folder.path(), tileNames(0, c.failingTile + 1)) +
                                   "\nCannot open the file: " + folder.path() +
                                   tileName(c.failingTile));
        EXPECT_EQ(readFile(folder.path() + "output.obj"), meshOverTiles(2));
        EXPECT_EQ(strayNames(folder.path()), std::vector<std::string>{});
    }
}

TEST(ProcessUvTilesPosix, TwoSplitsOfOneFolderAtOnceEachPutWholeTilesInPlace)
{
    LoadedModule module;
    ScratchFolder folder("tiles-side-by-side");
    const int count = 3;
    const std::size_t padding = 4 << 20;
    writeFile(folder.path() + "output.obj", meshOverTiles(count, padding));

    auto splitSeveralTimes = [&] {
        bool allWritten = true;
        for (int run = 0; run < 4; ++run)
            allWritten = module.call("processUvTiles", folder.path(), 0.0) == 1.0f && allWritten;
        return allWritten;
    };
    std::cout.flush();
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        std::fclose(stdout); // the console lines of the other split are not the test's
        ::_exit(splitSeveralTimes() ? 0 : 1);
    }
    ::testing::internal::CaptureStdout();
    const bool written = splitSeveralTimes();
    ::testing::internal::GetCapturedStdout();
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);

    EXPECT_TRUE(written);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(strayNames(folder.path()), std::vector<std::string>{});
    EXPECT_TRUE(sameFiles(filesIn(folder.path(), tileNames(0, count)),
                          filesOverTiles(count, 0, count, padding)));
}

TEST(ProcessUvTilesPosix, RunningOutOfMemoryAnywhereLeavesWholeTilesAndNoTemporary)
{
    // Allocations of the split fail, one per split, until a split gets
    // through (every one of the first, then every 17th: a split of two
    // batches makes some thousand): each failed split answers 0.0 with a
    // failure line, and leaves every tile old or complete and no temporary.
    const int count = 70; // more than one batch
    LoadedModule module;
    ScratchFolder folder("tiles-out-of-memory");
    writeFile(folder.path() + "output.obj", meshOverTiles(count));
    for (int v = 0; v < count; ++v)
        writeFile(folder.path() + tileName(v), "old\n");
    const auto split = module.entry("processUvTiles");
    std::vector<char> text(folder.path().begin(), folder.path().end());
    text.push_back('\0');

    float answer = 0.0f;
    long failAt = 0;
    for (; answer != 1.0f && failAt < 100000; failAt += failAt < 64 ? 1 : 17) {
        std::cout.flush();
        ::testing::internal::CaptureStdout();
        allocationsUntilFailure = failAt;
        answer = split(text.data(), 0.0, nullptr);
        allocationsUntilFailure = -1;
        std::cout.flush();
        const std::string console = ::testing::internal::GetCapturedStdout();

        if (answer != 1.0f) {
            EXPECT_EQ(answer, 0.0f) << "failing allocation " << failAt;
            EXPECT_TRUE(console.find("\nCannot open the file: ") != std::string::npos ||
                        console.find("\nCannot write the file: ") != std::string::npos)
                << "failing allocation " << failAt << ":\n"
                << console;
        }
        ASSERT_EQ(strayNames(folder.path()), std::vector<std::string>{})
            << "failing allocation " << failAt;
        for (int v = 0; v < count; ++v) {
            const std::string tile = readFile(folder.path() + tileName(v));
            ASSERT_TRUE(tile == "old\n" || tile == tileOverTiles(count, v))
                << "failing allocation " << failAt << ", tile " << v;
        }
    }
    EXPECT_EQ(answer, 1.0f) << "no split got through";
    EXPECT_GT(failAt, 10) << "the split allocates; so some failures were met";
}

TEST(ProcessUvTilesPosix, OutOfInodesCompletesEveryTileThatIsThere)
{
    // With two free inodes each tile's rename frees one for the next; with
    // none, each old tile is written in place.
    for (const unsigned freeInodes : {2u, 0u}) {
        SCOPED_TRACE(std::to_string(freeInodes) + " free inodes");
        MountedFileSystem small("tmpfs", "4m", "nr_inodes=64");
        if (!small.refusal().empty())
            GTEST_SKIP() << small.refusal();
        const std::string folder = small.folder("tiles");
        const int count = 10;
        LoadedModule module;
        writeFile(folder + "output.obj", meshOverTiles(count));
        for (int v = 0; v < count; ++v)
            writeFile(folder + tileName(v), "old\n");
        fs::create_directory(folder + "filler");
        struct statvfs room;
        for (int n = 0; statvfs(folder.c_str(), &room) == 0 && room.f_ffree > freeInodes; ++n)
            writeFile(folder + "filler/" + std::to_string(n), "");
        ASSERT_EQ(room.f_ffree, freeInodes);

        SplitRun run = processUvTiles(module, folder, 0.0);

        EXPECT_EQ(run.answer, 1.0f);
        EXPECT_EQ(run.console, consoleWriting(folder, tileNames(0, count)));
        EXPECT_TRUE(
            sameFiles(filesIn(folder, tileNames(0, count)), filesOverTiles(count, 0, count)));
        std::vector<std::string> expected = tileNames(0, count);
        expected.push_back("filler");
        expected.push_back("output.obj");
        EXPECT_EQ(entryNames(folder), sorted(expected));
    }
}

// Makes empty files in `folder` until the file system makes no more;
// answers why (ENOSPC).
int useUpTheInodes(const std::string& folder)
{
    boost::system::error_code made; // by fillToTheLastBlock, already
    fs::create_directory(folder + "empty", made);
    for (int n = 0; n < 100000; ++n) {
        const int fd = ::open((folder + "empty/" + std::to_string(n)).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return errno;
        ::close(fd);
    }
    return 0;
}

// Takes up the room left on the file system of `folder`: a file allocated
// in ever smaller pieces down to a block, then empty files as above.
int fillToTheLastBlock(const std::string& folder)
{
    fs::create_directory(folder + "empty");
    const int filler = ::open((folder + "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct statvfs room;
    if (filler < 0 || statvfs(folder.c_str(), &room) != 0)
        return errno;
    off_t at = 0;
    for (auto piece = static_cast<off_t>(room.f_bavail * room.f_bsize);
         piece >= static_cast<off_t>(room.f_bsize);)
        if (::posix_fallocate(filler, at, piece) == 0)
            at += piece;
        else
            piece /= 2;
    ::close(filler);
    return useUpTheInodes(folder);
}

TEST(ProcessUvTilesPosix, AFullDiskNeverCostsATileItsOldContent)
{
    // No new file can be made on either. XFS makes the inodes of new files
    // from free space, so there it is a full disk (with free inodes counted):
    // the first tile fails and keeps what it had, where writing it in place
    // would leave the start of the new tile over the old one. ext4 with its
    // inodes used up still has room: each tile is written in place.
    const struct Case {
        const char* kind;
        const char* size;
        int (*fill)(const std::string& folder);
        bool written;
    } cases[] = {
        {"xfs", "300m", fillToTheLastBlock, false},
        {"ext4", "16m", useUpTheInodes, true},
    };
    const int count = 3;
    const std::size_t padding = 20000; // tiles of several blocks
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        MountedFileSystem small(c.kind, c.size);
        if (!small.refusal().empty()) {
            std::cout << c.kind << " skipped: " << small.refusal() << "\n";
            continue;
        }
        const std::string folder = small.folder("tiles");
        writeFile(folder + "output.obj", meshOverTiles(count, padding));
        for (int v = 0; v < count; ++v)
            writeFile(folder + tileName(v), "old " + std::to_string(v) + "\n");
        ASSERT_EQ(c.fill(folder), ENOSPC);
        LoadedModule module;

        SplitRun run = processUvTiles(module, folder, 0.0);

        if (c.written) {
            EXPECT_EQ(run.answer, 1.0f);
            EXPECT_EQ(run.console, consoleWriting(folder, tileNames(0, count)));
            EXPECT_TRUE(sameFiles(filesIn(folder, tileNames(0, count)),
                                  filesOverTiles(count, 0, count, padding)));
        } else {
            EXPECT_EQ(run.answer, 0.0f);
            EXPECT_EQ(run.console, consoleWriting(folder, tileNames(0, 1)) +
                                       "\nCannot open the file: " + folder + tileName(0));
            for (int v = 0; v < count; ++v)
                EXPECT_EQ(readFile(folder + tileName(v)), "old " + std::to_string(v) + "\n");
        }
        EXPECT_TRUE(strayNames(folder) == (std::vector<std::string>{"empty"}) ||
                    strayNames(folder) == (std::vector<std::string>{"empty", "filler"}));
    }
}

// Sets or clears the append-only flag of `folder`; false when the file
// system or the process's rights do not allow it.
bool setAppendOnly(const std::string& folder, bool on)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return set;
}

// Runs processUvTiles of `folder` in a child process as the user nobody;
// answers whether it answered 1.0.
bool splitAsNobody(const LoadedModule& module, const std::string& folder)
{
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        std::fclose(stdout); // its console lines are not the test's
        const uid_t nobody = 65534;
        if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(2);
        ::_exit(module.call("processUvTiles", folder, 0.0) == 1.0f ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST(ProcessUvTilesPosix, WritesATileInPlaceWhereItsTemporaryCannotBeMadeRenamedOrRemoved)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to split as another user and to make a folder append-only";
    struct Case {
        const char* what;
        mode_t folderMode; // the folder is root's, the old tiles root's with mode 666
        bool appendOnly;
        bool asNobody;
        int meshLinkedTile = -1; // a tile that is another name of the mesh (mode 666)
    } cases[] = {
        {"a folder the user cannot write, with tiles they can", 0755, false, true},
        {"a sticky world-writable folder, with another user's tiles", 01777, false, true},
        {"an append-only folder", 0755, true, false},
        // Written in place, it would be the mesh written: that tile fails.
        {"a folder the user cannot write, a tile another name of the mesh", 0755, false, true, 1},
        {"an append-only folder, a tile another name of the mesh", 0755, true, false, 1},
    };
    const int count = 3;
    LoadedModule module;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("tiles-in-place");
        writeFile(folder.path() + "output.obj", meshOverTiles(count));
        for (int v = 0; v < count; ++v) {
            writeFile(folder.path() + tileName(v),
                      "an old tile, longer than the new one\n" + std::string(400, '#') + "\n");
            ASSERT_EQ(::chmod((folder.path() + tileName(v)).c_str(), 0666), 0);
        }
        const std::string mesh = readFile(folder.path() + "output.obj");
        if (c.meshLinkedTile >= 0) {
            const std::string linked = folder.path() + tileName(c.meshLinkedTile);
            ASSERT_EQ(::unlink(linked.c_str()), 0);
            ASSERT_EQ(::link((folder.path() + "output.obj").c_str(), linked.c_str()), 0);
            ASSERT_EQ(::chmod(linked.c_str(), 0666), 0);
        }
        ASSERT_EQ(::chmod(folder.path().c_str(), c.folderMode), 0);
        if (c.appendOnly && !setAppendOnly(folder.path(), true)) {
            std::cout << c.what << " skipped: the file system has no append-only folders\n";
            continue;
        }

        const bool written = c.asNobody ? splitAsNobody(module, folder.path())
                                        : processUvTiles(module, folder.path(), 0.0).answer == 1.0f;
        if (c.appendOnly) {
            ASSERT_TRUE(setAppendOnly(folder.path(), false));
        }

        EXPECT_EQ(written, c.meshLinkedTile < 0);
        EXPECT_TRUE(readFile(folder.path() + "output.obj") == mesh);
        const int stop = c.meshLinkedTile < 0 ? count : c.meshLinkedTile;
        EXPECT_TRUE(
            sameFiles(filesIn(folder.path(), tileNames(0, stop)), filesOverTiles(count, 0, stop)));
        EXPECT_EQ(strayNames(folder.path()), std::vector<std::string>{});
    }
}

TEST(ProcessUvTilesPosix, AReplacedTileKeepsItsAccessList)
{
    // mode 640 with read and write for daemon (user 1): user::rw-,
    // user:1:rw-, group::r--, mask::rw-, other::---, as the system stores it.
    const std::uint32_t list[] = {2,          0x00060001, 0xffffffff, 0x00060002,
                                  1,          0x00040004, 0xffffffff, 0x00060010,
                                  0xffffffff, 0x00000020, 0xffffffff};
    struct Case {
        const char* what;
        bool tileList;      // the old tile has `list`
        bool folderDefault; // the folder gives new files `list`
    } cases[] = {
        {"a list of its own", true, false},
        // The temporary gets the folder's list; the tile keeps having none.
        {"none, in a folder whose default list gives one", false, true},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("tiles-access-list");
        writeFile(folder.path() + "output.obj", meshOverTiles(1));
        const std::string tile = folder.path() + tileName(0);
        writeFile(tile, "old\n");
        ASSERT_EQ(::chmod(tile.c_str(), 0640), 0);
        if ((c.tileList &&
             ::setxattr(tile.c_str(), "system.posix_acl_access", list, sizeof list, 0) != 0) ||
            (c.folderDefault && ::setxattr(folder.path().c_str(), "system.posix_acl_default", list,
                                           sizeof list, 0) != 0))
            GTEST_SKIP() << "the file system keeps no access lists here";
        struct stat before;
        ASSERT_EQ(::stat(tile.c_str(), &before), 0);

        EXPECT_EQ(processUvTiles(module, folder.path(), 0.0).answer, 1.0f);

        EXPECT_EQ(readFile(tile), tileOverTiles(1, 0));
        std::uint32_t kept[sizeof list / sizeof list[0] + 8] = {};
        const ssize_t size = ::getxattr(tile.c_str(), "system.posix_acl_access", kept, sizeof kept);
        if (c.tileList) {
            EXPECT_EQ(size, static_cast<ssize_t>(sizeof list));
            EXPECT_TRUE(std::equal(std::begin(list), std::end(list), kept));
        } else {
            EXPECT_EQ(size, -1);
        }
        struct stat after;
        ASSERT_EQ(::stat(tile.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    }
}

TEST(ProcessUvTilesPosix, SplitsInAFolderWhereTheTilePathJustFits)
{
    // Folder, tile name and NUL fill PATH_MAX exactly; the temporaries'
    // names are never longer than the tiles'.
    LoadedModule module;
    ScratchFolder scratch("tiles-path-max");
    std::string folder = scratch.path();
    const std::size_t tileNameSize = tileName(0).size();
    while (folder.size() + tileNameSize + 1 < PATH_MAX) {
        // The step includes the slash. With PATH_MAX 4096, a tile name of 14 characters and a
        // folder path of 4000, 4095 - 14 - 4000 leaves 81: 80 letters and a slash. The path is
        // then 4081 long, and 4081 + 14 + 1 is 4096.
        std::size_t step = std::min<std::size_t>(200, PATH_MAX - 1 - tileNameSize - folder.size());
        if (step < 2)
            step = 2; // never a folder of "/" alone
        folder += std::string(step - 1, 'd') + "/";
    }
    ASSERT_EQ(folder.size() + tileNameSize + 1, static_cast<std::size_t>(PATH_MAX));
    fs::create_directories(folder);

    SplitRun run = splitMesh(module, folder, meshOverTiles(2), 0.0);

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_EQ(readFile(folder + tileName(1)), tileOverTiles(2, 1));
    EXPECT_EQ(strayNames(folder), std::vector<std::string>{});
}

TEST(ProcessUvTilesPosix, AReplacedTileKeepsItsPermissionBits)
{
    LoadedModule module;
    ScratchFolder folder("tiles-modes");
    writeFile(folder.path() + "output.obj", meshOverTiles(3));
    writeFile(folder.path() + tileName(0), "old\n");
    writeFile(folder.path() + tileName(1), "old\n");
    // The two modes differ from each other and from what a new file usually gets, so a tile given
    // default or swapped bits is noticed.
    ASSERT_EQ(::chmod((folder.path() + tileName(0)).c_str(), 0640), 0);
    ASSERT_EQ(::chmod((folder.path() + tileName(1)).c_str(), 0604), 0);
    // The mask can be read only by setting another, so it is set and put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);

    EXPECT_EQ(processUvTiles(module, folder.path(), 0.0).answer, 1.0f);

    struct Case {
        int tile;
        // A tile with no predecessor gets the usual mode of a new file: with a mask of 022, 0666
        // becomes 0644.
        mode_t mode;
    } cases[] = {{0, 0640}, {1, 0604}, {2, 0666 & ~mask}}; // the last one is new
    for (const Case& c : cases) {
        struct stat status;
        ASSERT_EQ(::stat((folder.path() + tileName(c.tile)).c_str(), &status), 0);
        // st_mode also holds the file type; 07777 keeps just the permission bits with set-user-ID,
        // set-group-ID and sticky.
        EXPECT_EQ(status.st_mode & 07777, c.mode) << "tile " << c.tile;
        EXPECT_EQ(readFile(folder.path() + tileName(c.tile)), tileOverTiles(3, c.tile));
    }
}

} // namespace
