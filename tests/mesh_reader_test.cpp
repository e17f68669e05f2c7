// The mesh reader as another sink sees it: runs of text as text mode reads
// them and the coordinate pairs, whatever the read buffer's size, the same
// pairs for a sink of coordinates alone, and the same runs and pairs for a
// sink that reads the mesh elsewhere between the reads, as a writer does.
#include "tiles/mesh_reader.h"
#include "tiles/tile_files.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using namespace quarnel::testing;
using quarnel::tiles::Pair;
using quarnel::tiles::readRunsAndCoordinates;

// Everything a pass hands on, as one text: the runs as they come and each
// pair as "<u v>".
struct Recorder {
    std::string events;
    void copy(const char* bytes, std::size_t size) { events.append(bytes, size); }
    void coordinate(const Pair& pair)
    {
        char text[64];
        std::snprintf(text, sizeof text, "<%g %g>", static_cast<double>(pair.u),
                      static_cast<double>(pair.v));
        events += text;
    }
};

struct CoordinatesOnly {
    Recorder recorder;
    void coordinate(const Pair& pair) { recorder.coordinate(pair); }
};
// A recorder that reads the mesh's first byte at its offset after each run,
// and checks that this left the position of the pass alone. Once it moved
// the position it reads aside no more, so that the pass ends.
struct ReadingAside {
    std::FILE* mesh;
    char first;
    Recorder recorder;
    bool moved = false;
    void copy(const char* bytes, std::size_t size)
    {
        recorder.copy(bytes, size);
        if (moved)
            return;
        const std::int64_t position = quarnel::tiles::openFilePosition(mesh);
        char read = 0;
        EXPECT_TRUE(quarnel::tiles::readFileAt(mesh, 0, &read, 1));
        EXPECT_EQ(read, first);
        moved = quarnel::tiles::openFilePosition(mesh) != position;
        EXPECT_FALSE(moved) << "the position was " << position;
    }
    void coordinate(const Pair& pair) { recorder.coordinate(pair); }
};

static_assert(quarnel::tiles::TakesRuns<Recorder> && quarnel::tiles::TakesCoordinates<Recorder>);
static_assert(!quarnel::tiles::TakesRuns<CoordinatesOnly> &&
              !quarnel::tiles::TakesWrittenCoordinates<CoordinatesOnly>);

TEST(MeshReader, HandsOnTextAndPairsWhateverTheReads)
{
    struct Case {
        const char* what;
        std::string mesh;
        bool crLf;
        std::string events;
    } cases[] = {
        {"LF lines", "v 1\nvt 0.5 2\nf 1\nvt 3\n", false, "v 1\n<0.5 2>f 1\n<3 2>"},
        {"CR LF lines read as LF", "v 1\r\nvt 0.5 2\r\nf 1\r\n", true, "v 1\n<0.5 2>f 1\n"},
        {"CR LF kept where lines end in LF", "v 1\r\nvt 0.5 2\r\n", false, "v 1\r\n<0.5 2>"},
        {"lone CR and 0x1A are data", "# a\rb\x1a\r\nvt 1 1\r", true, "# a\rb\x1a\n<1 1>"},
        {"vt only at a line start", "# vt 9 9\nxvt 8 8\nvt 7 7", true, "# vt 9 9\nxvt 8 8\n<7 7>"},
        {"a v at the end", "vt 1 2\nv", true, "<1 2>v"},
    };
    ScratchFolder scratch("mesh-reader");
    const std::string path = scratch.path() + "output.obj";
    for (const Case& c : cases) {
        writeFile(path, c.mesh);
        for (std::size_t bufferSize : {2, 3, 5, 64}) {
            SCOPED_TRACE(std::string(c.what) + ", buffer " + std::to_string(bufferSize));
            std::FILE* mesh = std::fopen(path.c_str(), "rb");
            std::string buffer(bufferSize, '\0');
            Recorder all;
            ASSERT_TRUE(readRunsAndCoordinates(mesh, std::span(buffer), all, c.crLf));
            std::rewind(mesh);
            CoordinatesOnly pairs;
            ASSERT_TRUE(readRunsAndCoordinates(mesh, std::span(buffer), pairs, c.crLf));
            std::rewind(mesh);
            ReadingAside aside{mesh, c.mesh[0], {}, false};
            ASSERT_TRUE(readRunsAndCoordinates(mesh, std::span(buffer), aside, c.crLf));
            std::fclose(mesh);

            EXPECT_EQ(all.events, c.events) << c.what << ", buffer " << bufferSize;
            std::string pairsOfAll;
            for (std::size_t open = all.events.find('<'); open != std::string::npos;
                 open = all.events.find('<', open + 1))
                pairsOfAll += all.events.substr(open, all.events.find('>', open) + 1 - open);
            EXPECT_EQ(pairs.recorder.events, pairsOfAll) << c.what << ", buffer " << bufferSize;
            EXPECT_EQ(aside.recorder.events, c.events) << c.what << ", buffer " << bufferSize;
        }
    }
}

} // namespace
