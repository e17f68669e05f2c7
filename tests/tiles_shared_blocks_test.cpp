// processUvTiles on file systems that share blocks between files (XFS with
// reflink, btrfs): tiles that share the mesh's unchanged blocks hold exactly
// the bytes the straightforward split writes, take little room, and fail as
// the walk does. The file systems are made on image files and mounted for
// the test (root only), beside a tmpfs, which shares nothing.
#include "support.h"
#include "testing/file_blocks.h"
#include "testing/reference_split.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quarnel::testing;

// A mesh as exporters write it: for each tile, an object's vertices, its
// texture coordinates in that tile (in the written form unless a case
// changes them), its normals and faces: 150 bytes a point.
std::string exportedMesh(int tiles, const char* lineEnd = "\n", int points = 400)
{
    std::string mesh = std::string("# exported") + lineEnd;
    char line[128];
    for (int tile = 0; tile < tiles; ++tile) {
        for (int i = 0; i < points; ++i) {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f%s", i * 0.01, tile * 0.5, 0.25,
                          lineEnd);
            mesh += line;
        }
        for (int i = 0; i < points; ++i) {
            std::snprintf(line, sizeof line, "vt %.6f %.6f%s", tile % 10 + (i + 0.5) / points,
                          tile / 10 + 0.5, lineEnd);
            mesh += line;
        }
        for (int i = 0; i < points; ++i) {
            std::snprintf(line, sizeof line, "vn 0.0000 0.0000 1.0000%s", lineEnd);
            mesh += line;
        }
        for (int i = 1; i < points; ++i) {
            std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d%s", i, i, i, i + 1,
                          i + 1, i + 1, i, i, i, lineEnd);
            mesh += line;
        }
    }
    return mesh;
}

// `mesh` with its `which`-th texture-coordinate line (counting from 0, or
// from the last with a negative number) replaced by `line`.
std::string withCoordinateLine(std::string mesh, int which, const std::string& line)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = mesh.find("\nvt "); at != std::string::npos;
         at = mesh.find("\nvt ", at + 1))
        starts.push_back(at + 1);
    const std::size_t start = starts[which >= 0 ? which : starts.size() + which];
    return mesh.replace(start, mesh.find('\n', start) - start, line);
}

// What the straightforward split writes for `mesh` in `folder`: its console
// and files (written elsewhere, on a file system that shares nothing).
std::pair<std::string, Files> referenceSplit(const std::string& mesh, const std::string& folder)
{
    ScratchFolder scratch("tiles-shared-reference");
    writeFile(scratch.path() + "output.obj", mesh);
    std::string console;
    quarnel::reference::splitMeshByTile(scratch.path(), true, console);
    for (std::size_t at; (at = console.find(scratch.path())) != std::string::npos;)
        console.replace(at, scratch.path().size(), folder);
    return {console, tileFiles(scratch.path())};
}

// The bytes of the 4 KiB blocks of `tile` that are not the mesh's own: all a
// tile that shares the rest with the mesh needs of its own.
std::uint64_t blocksThatDiffer(const std::string& tile, const std::string& mesh)
{
    constexpr std::size_t kBlock = 4096;
    std::uint64_t differ = 0;
    for (std::size_t at = 0; at < tile.size(); at += kBlock)
        if (tile.compare(at, kBlock, mesh, at, kBlock) != 0)
            differ += kBlock;
    return differ;
}

struct Case {
    const char* what;
    std::string mesh;
    enum Sharing { nothing, withMesh, alsoBetweenTiles };
    Sharing shares; // where the file system can share blocks
};

// `mesh` after a comment line that puts its first texture-coordinate line
// across the first MiB, where the writer moves from one window of the mesh
// to the next.
std::string withLineAcrossFirstMiB(const std::string& mesh)
{
    const std::size_t firstLine = mesh.find("\nvt ") + 1;
    const std::size_t comment = (1u << 20) - 10 - firstLine; // "vt 0.00125" before it
    return "#" + std::string(comment - 2, '-') + "\n" + mesh;
}

// Vertices, then lines of tiles (0, 0) and (1, 0) in turn: each line a run
// of its own, more than the split keeps the places of, so that it reads the
// mesh once more to write the tiles.
std::string alternatingMesh()
{
    std::string mesh;
    for (int i = 0; i < 40000; ++i)
        mesh += "v 0.250000 0.500000 0.750000\n";
    for (int i = 0; i < 150000; ++i)
        mesh += "vt 0.500000 0.500000\nvt 1.500000 0.500000\n";
    return mesh + "f 1 2 3\n";
}

std::vector<Case> layoutCases()
{
    const std::string written = exportedMesh(10);
    std::string withZeros = written;
    for (std::size_t at = 0; (at = withZeros.find("vt 3.", at)) != std::string::npos; at += 200)
        withZeros.replace(at, 20, "vt 0.000000 0.000000");
    std::string unended = written + "vt 0.250000 0.250000";
    return {
        {"written form", written, Case::withMesh},
        {"written form with lines of zeros", withZeros, Case::withMesh},
        {"a line across the first MiB", withLineAcrossFirstMiB(exportedMesh(10)), Case::withMesh},
        {"tiles over one batch", exportedMesh(70, "\n", 100), Case::withMesh},
        // Another tile's 400 KB of coordinates become the same zeros in each.
        {"long runs of one tile's lines", exportedMesh(3, "\n", 20000), Case::alsoBetweenTiles},
        {"lines of two tiles in turn", alternatingMesh(), Case::withMesh},
        {"CR LF line ends", exportedMesh(10, "\r\n"), Case::nothing},
        {"a line of another length first", withCoordinateLine(written, 0, "vt 0.5 0.5"),
         Case::nothing},
        {"a line of another length last", withCoordinateLine(written, -1, "vt 9.5 0.5000001"),
         Case::nothing},
        {"a last line without its line end", unended, Case::nothing},
        {"an empty mesh", "", Case::nothing},
    };
}

// On each file system, each case's mesh split and compared with the
// straightforward split; where the file system can share blocks, the tiles
// of a mesh with the tiles' layout share most of theirs, and others none.
class SharedBlocks : public ::testing::TestWithParam<const char*> {};

TEST_P(SharedBlocks, TilesHoldTheStraightforwardSplitsBytesAndShareWhatTheyCan)
{
    const char* where = GetParam();
    const bool canShare = std::string(where) != "tmpfs";
    MountedFileSystem image(where, "512M");
    if (!image.refusal().empty())
        GTEST_SKIP() << image.refusal();
    LoadedModule module;
    int caseNumber = 0;
    for (const Case& c : layoutCases()) {
        const std::string path = image.folder("case" + std::to_string(caseNumber++));
        const auto [console, files] = referenceSplit(c.mesh, path);
        SplitRun run = splitMesh(module, path, c.mesh, 1.0);

        EXPECT_EQ(run.answer, 1.0f) << where << ": " << c.what;
        EXPECT_EQ(run.console, console) << where << ": " << c.what;
        EXPECT_TRUE(sameFiles(tileFiles(path), files)) << where << ": " << c.what;
        const bool shares = canShare && c.shares != Case::nothing;
        std::uint64_t own = 0, differ = 0;
        for (const auto& [name, text] : files) {
            const quarnel::reference::FileBlocks blocks = quarnel::reference::blocksOf(path + name);
            own += blocks.own;
            differ += blocksThatDiffer(text, c.mesh);
            if (shares)
                EXPECT_LE(blocks.own, blocksThatDiffer(text, c.mesh))
                    << where << ": " << c.what << ": " << name;
            else
                EXPECT_EQ(blocks.shared, 0u) << where << ": " << c.what << ": " << name;
        }
        if (canShare && c.shares == Case::alsoBetweenTiles) {
            EXPECT_LT(own, differ / 4) << where << ": " << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SharedBlocks, ::testing::Values("xfs", "btrfs", "tmpfs"));

// Tiles of an earlier split, to be replaced.
Files earlierTiles(const Files& names, const std::string& folder)
{
    Files earlier;
    for (const auto& [name, text] : names) {
        earlier[name] = "an earlier " + name + "\n";
        writeFile(folder + name, earlier[name]);
    }
    return earlier;
}

TEST(SharedBlocksFailures, AFullFileSystemEndsTheSplitWhereTheWalkWould)
{
    MountedFileSystem image("xfs", "320M");
    if (!image.refusal().empty())
        GTEST_SKIP() << image.refusal();
    const std::string folder = image.folder("full");
    const std::string mesh = exportedMesh(100);
    const auto [console, files] = referenceSplit(mesh, folder);
    writeFile(folder + "output.obj", mesh);
    const Files earlier = earlierTiles(files, folder);
    // Room left for the blocks of a few tiles, not all.
    struct statvfs room;
    ASSERT_EQ(statvfs(folder.c_str(), &room), 0);
    const std::uint64_t free = room.f_bavail * room.f_frsize;
    const int filler = ::open((folder + "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(filler, 0);
    ASSERT_EQ(::fallocate(filler, 0, 0, static_cast<off_t>(free - mesh.size() / 2)), 0);
    ::close(filler);

    LoadedModule module;
    SplitRun run = processUvTiles(module, folder, 1.0);
    fs::remove(folder + "filler");
    expectWalkStoppedAt(run, folder, console, files, earlier, "full file system");
}

TEST(SharedBlocksFailures, AFileSizeLimitStopsTheTilesThatWouldPassIt)
{
    MountedFileSystem image("xfs", "512M");
    if (!image.refusal().empty())
        GTEST_SKIP() << image.refusal();
    const std::string mesh = exportedMesh(10);
    struct Case {
        const char* what;
        std::size_t limit;
    } cases[] = {{"at-the-size", mesh.size()}, {"a-byte-below", mesh.size() - 1}};
    LoadedModule module;
    for (const Case& c : cases) {
        const std::string folder = image.folder(c.what);
        const auto [console, files] = referenceSplit(mesh, folder);
        writeFile(folder + "output.obj", mesh);
        const Files earlier = earlierTiles(files, folder);
        SplitRun run{};
        {
            const FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.set());
            run = processUvTiles(module, folder, 1.0);
        }

        if (c.limit >= mesh.size()) {
            EXPECT_EQ(run.answer, 1.0f) << c.what;
            EXPECT_EQ(run.console, console) << c.what;
            EXPECT_TRUE(sameFiles(tileFiles(folder), files)) << c.what;
        } else {
            expectWalkStoppedAt(run, folder, console, files, earlier, c.what);
        }
    }
}

} // namespace
