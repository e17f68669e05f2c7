// Feeds arbitrary bytes to the tile split as the mesh and checks that the
// module's writer leaves exactly the console lines and files that the
// straightforward split leaves, with small buffers and batches picked by the
// input so that every boundary gets crossed, and with tile names blocked,
// earlier tiles (read-only ones and links among them) and a file-size limit
// that makes tile files fail part-way. Also checks the coordinate
// parser against the C library's sscanf directly.
#include "testing/reference_split.h"
#include "tiles/scanf_float.h"
#include "tiles/tile_split.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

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

// A folder of this process's own in memory where there is such a file
// system. It is removed after each input that passes, not at exit: the
// fuzzer ends the process without running exit handlers. An input that
// fails leaves it for a look.
const fs::path& scratchFolder()
{
    static const fs::path folder =
        (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
        ("quarnel-tiles-fuzz-" + std::to_string(getpid()));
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
    // A line in the written form must be read the same and be its own written form.
    quarnel::tiles::Pair written{7.5f, -3.25f};
    if (quarnel::tiles::scanWrittenCoordinates(text, written)) {
        char line[quarnel::tiles::kMaxLineSize];
        std::size_t size = quarnel::tiles::formatCoordinateLine(written, line);
        if (!sameFloat(written.u, u) || !sameFloat(written.v, v) ||
            std::string(line, size) != "vt" + text + "\n")
            fail("written form: vt" + text);
    }
}

// What the folder holds besides the mesh, chosen by the input.
struct FolderSetup {
    bool blockedTiles = false; // directories at tile names: they cannot be created
    bool olderTiles = false;   // tile files of an earlier split, one of them read-only,
                               // and links at tile names
};

// A fresh folder holding the mesh and what `setup` asks for.
void prepareFolder(const std::string& mesh, const FolderSetup& setup)
{
    fs::remove_all(scratchFolder());
    fs::create_directories(scratchFolder());
    std::ofstream(scratchFolder() / "output.obj", std::ios::binary) << mesh;
    if (setup.blockedTiles) {
        fs::create_directory(scratchFolder() / "tile_1002.obj");
        fs::create_directory(scratchFolder() / "tile_u0_v1.obj");
    }
    if (setup.olderTiles) {
        for (const char* name :
             {"tile_1001.obj", "tile_u0_v0.obj", "tile_1003.obj", "tile_u0_v2.obj"})
            std::ofstream(scratchFolder() / name, std::ios::binary) << "an earlier tile\n";
        for (const char* name : {"tile_1003.obj", "tile_u0_v2.obj"})
            fs::permissions(scratchFolder() / name, fs::perms::owner_read);
        std::ofstream(scratchFolder() / "target.txt", std::ios::binary) << "a link's target\n";
        fs::create_symlink("target.txt", scratchFolder() / "tile_1011.obj");
        fs::create_symlink("output.obj", scratchFolder() / "tile_u1_v0.obj");
    }
}

// A limit on the size of the files written while it lives (none for 0), so
// that tile files fail part-way as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before_);
        if (bytes == 0)
            return;
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }

  private:
    rlimit before_;
};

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
    static const rlim_t kFileSizeLimits[] = {0, 0, 0, 0, 40, 200, 700, 2000};
    FolderSetup setup;
    setup.blockedTiles = data[0] & 0x10;
    setup.olderTiles = data[0] & 0x20;
    const rlim_t fileSizeLimit = kFileSizeLimits[data[1] >> 5];
    const std::string mesh(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string folder = (scratchFolder() / "").string();
    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead

    prepareFolder(mesh, setup);
    std::string expectedConsole;
    bool expectedAnswer;
    {
        FileSizeLimit limit(fileSizeLimit);
        expectedAnswer = quarnel::reference::splitMeshByTile(folder, numbered, expectedConsole);
    }
    auto expectedFiles = folderContents();

    prepareFolder(mesh, setup);
    std::ostringstream console;
    bool answer;
    {
        FileSizeLimit limit(fileSizeLimit);
        answer = quarnel::tiles::splitMeshByTile(folder, numbered, console, settings);
    }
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
    removeScratchFolder();
    return 0;
}
