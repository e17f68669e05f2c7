// Feeds arbitrary bytes to the tile split as the mesh and checks that the
// module's writer leaves exactly the console lines and files that the
// straightforward split leaves, with small buffers and batches picked by the
// input so that every boundary gets crossed. Also checks the coordinate
// parser against the C library's sscanf directly.
#include "testing/reference_split.h"
#include "tiles/coordinates.h"
#include "tiles/tile_split.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void removeScratchFolder();

// A folder of this process's own in memory where there is such a file
// system, removed when the fuzzer exits.
const fs::path& scratchFolder()
{
    static const fs::path folder = [] {
        std::atexit(removeScratchFolder);
        return (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
               ("quarnel-tiles-fuzz-" + std::to_string(getpid()));
    }();
    return folder;
}

void removeScratchFolder()
{
    std::error_code ignored;
    fs::remove_all(scratchFolder(), ignored);
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "MISMATCH: %s\n", what.c_str());
    std::abort();
}

bool sameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

void checkParser(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\n'));
    quarnel::tiles::Pair ours{7.5f, -3.25f};
    quarnel::tiles::scanCoordinateText(text, ours);
    float u = 7.5f, v = -3.25f;
    std::sscanf(("vt" + text).c_str(), "vt %f %f", &u, &v);
    if (!sameFloat(ours.u, u) || !sameFloat(ours.v, v)) {
        char message[128];
        std::snprintf(message, sizeof message, "parser: ours (%a, %a), sscanf (%a, %a)",
                      static_cast<double>(ours.u), static_cast<double>(ours.v),
                      static_cast<double>(u), static_cast<double>(v));
        fail(message);
    }
}

// A fresh folder holding the mesh and, when asked, tile paths that cannot be
// created (directories) or written (links to a full device).
void prepareFolder(const std::string& mesh, bool blockedTiles, bool fullTiles)
{
    fs::remove_all(scratchFolder());
    fs::create_directories(scratchFolder());
    std::ofstream(scratchFolder() / "output.obj", std::ios::binary) << mesh;
    if (blockedTiles) {
        fs::create_directory(scratchFolder() / "tile_1002.obj");
        fs::create_directory(scratchFolder() / "tile_u0_v1.obj");
    }
    if (fullTiles && fs::exists("/dev/full")) {
        fs::create_symlink("/dev/full", scratchFolder() / "tile_1003.obj");
        fs::create_symlink("/dev/full", scratchFolder() / "tile_u0_v2.obj");
    }
}

// Every entry of the folder but the mesh: regular files with their bytes,
// anything else by name only.
std::map<std::string, std::string> folderContents()
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(scratchFolder())) {
        std::string name = entry.path().filename().string();
        if (name == "output.obj")
            continue;
        std::string bytes = "<not a regular file>";
        if (entry.is_regular_file() && !entry.is_symlink()) {
            std::ifstream file(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), {});
        }
        contents[name] = bytes;
    }
    return contents;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    checkParser(data + 2, size - 2);

    static const std::size_t kBatchSizes[] = {1, 2, 3, 5, 8, 64, 64, 64};
    static const std::size_t kReadSizes[] = {2, 3, 5, 8, 16, 61, 256, 1 << 20};
    static const std::size_t kStagingSizes[] = {1, 300, 4096, 64 << 10};
    const bool numbered = data[0] & 1;
    quarnel::tiles::SplitSettings settings;
    settings.batchSize = kBatchSizes[(data[0] >> 1) & 7];
    settings.readBufferSize = kReadSizes[data[1] & 7];
    settings.stagingSize = kStagingSizes[(data[1] >> 3) & 3];
    const bool blockedTiles = data[0] & 0x10;
    const bool fullTiles = data[0] & 0x20;
    const std::string mesh(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string folder = (scratchFolder() / "").string();

    prepareFolder(mesh, blockedTiles, fullTiles);
    std::string expectedConsole;
    bool expectedAnswer = quarnel::reference::splitMeshByTile(folder, numbered, expectedConsole);
    auto expectedFiles = folderContents();

    prepareFolder(mesh, blockedTiles, fullTiles);
    std::ostringstream console;
    bool answer = quarnel::tiles::splitMeshByTile(folder, numbered, console, settings);
    auto files = folderContents();

    if (console.str() != expectedConsole)
        fail("console lines:\n" + console.str() + "\nexpected:\n" + expectedConsole);
    if (answer != expectedAnswer)
        fail("answer");
    if (files.size() != expectedFiles.size())
        fail("number of files left behind");
    for (const auto& [name, bytes] : expectedFiles) {
        auto found = files.find(name);
        if (found == files.end())
            fail("missing file " + name);
        if (found->second != bytes)
            fail("content of " + name);
    }
    return 0;
}
