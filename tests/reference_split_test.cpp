// processUvTiles through the loaded module against the straightforward split
// of testing/, run with the same C runtime in the same folder: the same
// answer, console lines and files, mesh by mesh. On Windows this covers the
// runtime's text mode and number reading as well.
#include "support.h"
#include "testing/reference_split.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace quarnel::testing;

// `tail` after a comment line that puts `tail`'s byte `offset` at the
// mesh's byte 1 MiB, where the split reads its next piece of the mesh.
std::string atFirstMiB(const std::string& tail, std::size_t offset)
{
    return "#" + std::string((1u << 20) - offset - 2, '-') + "\n" + tail;
}

TEST(ReferenceSplit, TheModuleWritesWhatTheStraightforwardSplitWrites)
{
    // Meshes whose every coordinate line is in the written form, which the
    // split writes from the places its first pass found, without reading
    // them again.
    const std::string written = "v 1 2 3\nvt 0.250000 0.750000\nvt 0.000000 0.000000\n\n"
                                "vt 1.500000 0.250000\nvt 1.750000 0.250000\nf 1 2 3\n"
                                "vt 0.125000 0.500000\n";
    std::string crLf;
    for (char c : written)
        crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct Case {
        const char* what;
        std::string mesh;
        bool numbered;
    } cases[] = {
        {"the sample scene", readFile(QUARNEL_SAMPLE_MESH), true},
        {"written form: LF, lines of zeros, an empty line", written, true},
        {"written form: CR LF", crLf, true},
        {"written form: CR LF and LF lines together, a lone CR",
         "vt 0.250000 0.750000\r\nvt 0.500000 0.750000\nvt 0.750000 0.750000\r\nx\ry\r\n"
         "vt 1.500000 0.500000\nvt 1.250000 0.500000\n",
         false},
        {"written form: a CR LF across the first MiB", atFirstMiB("f 1 2 3\r\n" + crLf, 8), true},
        {"written form: a coordinate line across the first MiB",
         atFirstMiB("f 1 2 3\nvt 0.250000 0.750000\nvt 0.500000 0.750000\n" + written, 18), true},
        {"written form: a CR LF coordinate line across the first MiB",
         atFirstMiB("f 1 2 3\r\nvt 0.250000 0.750000\r\nvt 0.500000 0.750000\r\n" + crLf, 20),
         true},
        {"CRLF line ends and no last line end", "v 1 2 3\r\nvt 0.5 0.5\r\nvt 1.5 2.5\r\nf 1 1 1",
         false},
        {"lone CRs", "vt 0.5 0.5\rvt 1.5 0.5\r\nvt\r", false},
        {"short lines and a NUL", std::string("vt 3.5\nvt\nvt 0.5\0 7\nvt 10.5 0.5\n", 32), true},
        {"hexadecimal and partial numbers", "vt 0x1.8p0 0x.8\nvt 1e 2\nvt 0xp3 1\nvt 0x.p1 0\n",
         false},
        {"outside the grid", "vt -1 0.5\nvt 512 0\nvt nan 1\nvt inf 0\nvt 511.99999 0\n", false},
        {"printf's rounding", "vt 0.0078125 0.5\nvt 1.0000005 0.9999995\n", false},
        {"lines as printf writes them, and near them",
         "vt 0.250000 0.750000\nvt 9.999999 1.000000\nvt 0.500000 0.500000 \n"
         "vt 0.500000  0.500000\nvt 10.000000 0.500000\nvt 2.5000000 0.500000\nvt 3.000000\n"
         "vt 7.654321 0.123456",
         true},
        {"the same with CRLF line ends",
         "vt 0.250000 0.750000\r\nvt 9.999999 1.000000\r\nvt 0.500000 0.500000 \r\n"
         "vt 10.000000 0.500000\r\nvt 3.000000\r\nvt 7.654321 0.123456\r\n",
         false},
        // No 0x1A: the runtime's text mode ends a Windows file there, while
        // the split reads it as data (ProcessUvTiles.ReadsAByte0x1AAsData).
    };
    LoadedModule module;
    for (const Case& c : cases) {
        ScratchFolder folder("reference-split");
        writeFile(folder.path() + "output.obj", c.mesh);

        std::string referenceConsole;
        const bool referenceWritten =
            quarnel::reference::splitMeshByTile(folder.path(), c.numbered, referenceConsole);
        std::map<std::string, std::string> referenceFiles;
        for (const std::string& name : entryNames(folder.path())) {
            if (name == "output.obj")
                continue;
            referenceFiles[name] = readFile(folder.path() + name);
            fs::remove(folder.path() + name);
        }

        SplitRun run = processUvTiles(module, folder.path(), c.numbered ? 1.0 : 0.0);

        EXPECT_EQ(run.answer, referenceWritten ? 1.0f : 0.0f) << c.what;
        EXPECT_EQ(run.console, referenceConsole) << c.what;
        std::map<std::string, std::string> files;
        for (const std::string& name : entryNames(folder.path()))
            if (name != "output.obj")
                files[name] = readFile(folder.path() + name);
        EXPECT_TRUE(sameFiles(files, referenceFiles)) << c.what;
    }
}

} // namespace
