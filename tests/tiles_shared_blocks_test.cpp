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
        if (at >= mesh.size() || tile.compare(at, kBlock, mesh, at, kBlock) != 0)
            differ += kBlock;
    return differ;
}

struct Case {
    const char* what;
    std::string mesh;
    // With the mesh itself where the tiles have its layout; with the mesh's
    // layout copy where they have one layout that is not the mesh's.
    enum Sharing { nothing, withMesh, withLayoutCopy, alsoBetweenTiles };
    Sharing shares; // where the file system can share blocks
};

// `mesh` with every texture-coordinate line written by `format` from its
// two numbers, its line end kept.
std::string withCoordinatesAs(const std::string& mesh, const char* format)
{
    std::string result;
    for (std::size_t at = 0; at < mesh.size();) {
        const std::size_t end = std::min(mesh.find('\n', at), mesh.size() - 1) + 1;
        std::string line = mesh.substr(at, end - at);
        float u = 0, v = 0;
        if (line.rfind("vt ", 0) == 0 && std::sscanf(line.c_str(), "vt %f %f", &u, &v) == 2) {
            const bool crLf = line.size() > 1 && line[line.size() - 2] == '\r';
            char text[128];
            std::snprintf(text, sizeof text, format, u, v);
            line = std::string(text) + (crLf ? "\r\n" : "\n");
        }
        result += line;
        at = end;
    }
    return result;
}

// The file every tile of one layout is a copy of, but for its zeros: line by
// line, the line that a tile keeps, or zeros where none does.
std::string layoutCopyOf(const Files& tiles)
{
    std::vector<std::vector<std::string>> lines;
    for (const auto& [name, text] : tiles) {
        std::vector<std::string>& own = lines.emplace_back();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
            own.push_back(text.substr(at, end - at));
            at = end;
        }
    }
    std::string copy;
    for (std::size_t line = 0; !lines.empty() && line < lines[0].size(); ++line) {
        const std::string zeros = "vt 0.000000 0.000000\n";
        std::string kept = zeros;
        for (const std::vector<std::string>& own : lines)
            if (line < own.size() && own[line] != zeros)
                kept = own[line];
        copy += kept;
    }
    return copy;
}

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
std::string alternatingMesh(const std::string& lineEnd = "\n")
{
    std::string mesh;
    for (int i = 0; i < 40000; ++i)
        mesh += "v 0.250000 0.500000 0.750000" + lineEnd;
    for (int i = 0; i < 150000; ++i)
        mesh += "vt 0.500000 0.500000" + lineEnd + "vt 1.500000 0.500000" + lineEnd;
    return mesh + "f 1 2 3" + lineEnd;
}

std::vector<Case> layoutCases()
{
    const std::string written = exportedMesh(10);
    std::string withZeros = written;
    for (std::size_t at = 0; (at = withZeros.find("vt 3.", at)) != std::string::npos; at += 200)
        withZeros.replace(at, 20, "vt 0.000000 0.000000");
    std::string unended = written + "vt 0.250000 0.250000";
    const std::string shortForm = withCoordinatesAs(written, "vt %.4f %.4f");
    return {
        {"written form", written, Case::withMesh},
        {"written form with lines of zeros", withZeros, Case::withMesh},
        {"a line across the first MiB", withLineAcrossFirstMiB(exportedMesh(10)), Case::withMesh},
        {"tiles over one batch", exportedMesh(70, "\n", 100), Case::withMesh},
        // Another tile's 400 KB of coordinates become the same zeros in each.
        {"long runs of one tile's lines", exportedMesh(3, "\n", 20000), Case::alsoBetweenTiles},
        {"lines of two tiles in turn", alternatingMesh(), Case::withMesh},
        {"CR LF line ends", exportedMesh(10, "\r\n"), Case::withLayoutCopy},
        // Too many places to keep for the copy's layout: every byte written.
        {"CR LF lines of two tiles in turn", alternatingMesh("\r\n"), Case::nothing},
        {"a line of another length first", withCoordinateLine(written, 0, "vt 0.5 0.5"),
         Case::withLayoutCopy},
        {"a line of another length last", withCoordinateLine(written, -1, "vt 9.5 0.5000001"),
         Case::withLayoutCopy},
        {"a last line without its line end", unended, Case::withLayoutCopy},
        {"short decimals", shortForm, Case::withLayoutCopy},
        // The copy written from there on, a line that the first read ends in.
        {"the first line of another length across the first MiB", withLineAcrossFirstMiB(shortForm),
         Case::withLayoutCopy},
        {"short decimals, CR LF",
         withCoordinatesAs(exportedMesh(10, "\r\n"), "vt %.4f %.4f 0.0000"), Case::withLayoutCopy},
        {"short decimals over one batch",
         withCoordinatesAs(exportedMesh(70, "\n", 100), "vt %g %g"), Case::withLayoutCopy},
        {"short decimals and lines outside the grid",
         withCoordinateLine(withCoordinateLine(shortForm, 3, "vt -0.5 0.5"), -2, "vt 0.5 -7"),
         Case::withLayoutCopy},
        // Its tile writes 10.500000, longer than the zeros the others write.
        {"a coordinate of u 10", withCoordinateLine(shortForm, 5, "vt 10.5 0.5"), Case::nothing},
        // Of tile 0, but "%f" writes -0.000000.
        {"a coordinate of -0", withCoordinateLine(shortForm, 5, "vt -0.0 0.5"), Case::nothing},
        {"a coordinate just below 10", withCoordinateLine(shortForm, 5, "vt 9.9999994 0.5"),
         Case::withLayoutCopy},
        {"an empty mesh", "", Case::nothing},
    };
}

// The tiles of `files` in `folder`, made copies of their layout copy (since
// removed): together they take no more room than the copy and each one's
// blocks that differ from it, and they share blocks.
void expectRoomOfLayoutCopy(const std::string& folder, const Files& files, const std::string& what)
{
    const std::string copy = layoutCopyOf(files);
    std::uint64_t most = (copy.size() + 4095) / 4096 * 4096, shared = 0;
    std::vector<std::string> paths;
    for (const auto& [name, text] : files) {
        paths.push_back(folder + name);
        most += blocksThatDiffer(text, copy);
        shared += quarnel::reference::blocksOf(folder + name).shared;
    }
    EXPECT_LE(quarnel::reference::roomTaken(paths, {}), most) << what;
    EXPECT_GT(shared, 0u) << what;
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
        if (shares && c.shares == Case::withLayoutCopy) {
            expectRoomOfLayoutCopy(path, files, std::string(where) + ": " + c.what);
            continue;
        }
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
    // Enough tiles that a few fit into the room and the rest do not.
    const std::string written = exportedMesh(40);
    const std::string shortForm = withCoordinatesAs(written, "vt %.4f %.4f");
    // The room left beyond the mesh: for the blocks of a few tiles, not all;
    // where the tiles are copies of the mesh's layout copy, with or without
    // the room for that copy (a tile's size) too.
    const std::size_t tileSize = written.size();
    struct Case {
        const char* what;
        const std::string& mesh;
        std::size_t room;
    } cases[] = {
        {"written form", written, written.size() / 2},
        {"short decimals, room for the layout copy", shortForm, tileSize + written.size() / 2},
        {"short decimals, no room for the layout copy", shortForm, written.size() / 2},
    };
    for (const Case& c : cases) {
        MountedFileSystem image("xfs", "320M");
        if (!image.refusal().empty())
            GTEST_SKIP() << image.refusal();
        const std::string folder = image.folder("full");
        const auto [console, files] = referenceSplit(c.mesh, folder);
        writeFile(folder + "output.obj", c.mesh);
        const Files earlier = earlierTiles(files, folder);
        struct statvfs room;
        ASSERT_EQ(statvfs(folder.c_str(), &room), 0);
        const std::uint64_t free = room.f_bavail * room.f_frsize;
        const int filler = ::open((folder + "filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(filler, 0);
        ASSERT_EQ(::fallocate(filler, 0, 0, static_cast<off_t>(free - c.room)), 0);
        ::close(filler);

        LoadedModule module;
        SplitRun run = processUvTiles(module, folder, 1.0);
        fs::remove(folder + "filler");
        expectWalkStoppedAt(run, folder, console, files, earlier, c.what);
    }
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
