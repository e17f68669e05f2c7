// processUvTiles with the Windows C runtime's text mode (CRLF read as line
// ends, and tile files written with CRLF), and Windows as users have it: old
// tiles that others hold, long folders, links to the mesh, file attributes.
#include "support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <share.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quarnel::testing;

// The expected bytes are spelled out here, not built with inTextMode, so the line ends themselves
// are tested. A "\r" kept from the CRLF mesh would come out as "\r\r\n" once text mode adds its
// own.
TEST(ProcessUvTilesWindows, ReadsAndWritesLinesInTextMode)
{
    struct Case {
        const char* what;
        std::string mesh;
    } cases[] = {
        {"CRLF mesh", "v 1 2 3\r\nvt 0.5 0.5\r\nvt 1.5 0.5\r\nf 1 1 1\r\n"},
        {"LF mesh", "v 1 2 3\nvt 0.5 0.5\nvt 1.5 0.5\nf 1 1 1\n"},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        ScratchFolder folder("tiles-text-mode");
        SplitRun run = splitMesh(module, folder.path(), c.mesh, 1.0);
        EXPECT_EQ(run.answer, 1.0f) << c.what;
        EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"),
                  "v 1 2 3\r\nvt 0.500000 0.500000\r\nvt 0.000000 0.000000\r\nf 1 1 1\r\n")
            << c.what;
        EXPECT_EQ(readFile(folder.path() + "tile_1002.obj"),
                  "v 1 2 3\r\nvt 0.000000 0.000000\r\nvt 1.500000 0.500000\r\nf 1 1 1\r\n")
            << c.what;
    }
}

TEST(ProcessUvTilesWindows, LeavesATileFileThatIsHeldOpenWithoutSharing)
{
    LoadedModule module;
    ScratchFolder folder("tiles-held-open");
    writeFile(folder.path() + "output.obj", "vt 0.5 0.5\nvt 1.5 0.5\nvt 2.5 0.5\n");
    const std::string held = folder.path() + "tile_1002.obj";
    writeFile(held, "an earlier tile\n");

    // _SH_DENYRW refuses every other open for reading or writing until the handle is closed.
    std::FILE* holder = _fsopen(held.c_str(), "r", _SH_DENYRW);
    ASSERT_NE(holder, nullptr);
    SplitRun run = processUvTiles(module, folder.path(), 1.0);
    // Closed before the checks, because readFile would be refused as well.
    std::fclose(holder);

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_1001.obj", "tile_1002.obj"}) +
                               "\nCannot open the file: " + held);
    EXPECT_EQ(readFile(held), "an earlier tile\n");
    // The tile before the held one is complete: the split stops at the failure and does not undo
    // earlier tiles.
    EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"),
              "vt 0.500000 0.500000\r\nvt 0.000000 0.000000\r\nvt 0.000000 0.000000\r\n");
    // Neither the third tile nor any temporary is there.
    EXPECT_EQ(entryNames(folder.path()),
              (std::vector<std::string>{"output.obj", "tile_1001.obj", "tile_1002.obj"}));
}

// An old tile held open by someone else (a scanner, an indexer, a sync
// client), with the sharing they allow: a handle of the test's own, which
// the system treats as any other process's.
class Holder {
  public:
    Holder(const std::string& path, DWORD sharing)
        : handle_(
              CreateFileA(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~Holder() { release(); }
    bool holds() const { return handle_ != INVALID_HANDLE_VALUE; }
    void release()
    {
        if (holds())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

TEST(ProcessUvTilesWindows, AHeldOldTileIsWaitedForThenReplacedWhereItsHolderAllows)
{
    const std::string mesh = "vt 0.5 0.5\nvt 1.5 0.5\nvt 2.5 0.5\n";
    const std::string secondTile =
        "vt 0.000000 0.000000\r\nvt 1.500000 0.500000\r\nvt 0.000000 0.000000\r\n";
    // Sharing of writing is enough for the tile to be replaced, even without sharing of deletion.
    // A holder that shares reading alone blocks it, but the call must outlast one that lets go
    // after 300 ms.
    struct Case {
        const char* what;
        DWORD sharing;
        int heldForMs; // -1: throughout the call
        bool written;
    } cases[] = {
        {"sharing reading, throughout", FILE_SHARE_READ, -1, false},
        {"sharing reading and writing, throughout", FILE_SHARE_READ | FILE_SHARE_WRITE, -1, true},
        {"sharing everything, throughout", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         -1, true},
        {"sharing reading, for 300 ms", FILE_SHARE_READ, 300, true},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        ScratchFolder folder("tiles-held");
        writeFile(folder.path() + "output.obj", mesh);
        const std::string held = folder.path() + "tile_1002.obj";
        writeFile(held, "an earlier tile\n");

        Holder holder(held, c.sharing);
        ASSERT_TRUE(holder.holds()) << c.what;
        std::thread release;
        // The call below occupies this thread, so the handle has to be released from another one
        // while the split is waiting.
        if (c.heldForMs >= 0)
            release = std::thread([&] {
                Sleep(static_cast<DWORD>(c.heldForMs));
                holder.release();
            });
        SplitRun run = processUvTiles(module, folder.path(), 1.0);
        // A std::thread destroyed while still joinable ends the program. Joining also makes sure
        // that the thread is done with the holder.
        if (release.joinable())
            release.join();
        // Closes the handle in the cases that hold it throughout; after the timed release this
        // does nothing.
        holder.release();

        std::vector<std::string> names = {"output.obj", "tile_1001.obj", "tile_1002.obj"};
        if (c.written) {
            EXPECT_EQ(run.answer, 1.0f) << c.what;
            EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_1001.obj", "tile_1002.obj",
                                                                  "tile_1003.obj"}))
                << c.what;
            EXPECT_EQ(readFile(held), secondTile) << c.what;
            // The third tile exists only if the split got past the held one.
            names.push_back("tile_1003.obj");
        } else {
            EXPECT_EQ(run.answer, 0.0f) << c.what;
            EXPECT_EQ(run.console,
                      consoleWriting(folder.path(), {"tile_1001.obj", "tile_1002.obj"}) +
                          "\nCannot open the file: " + held)
                << c.what;
            EXPECT_EQ(readFile(held), "an earlier tile\n") << c.what;
        }
        EXPECT_EQ(entryNames(folder.path()), names) << c.what; // no temporary left
    }
}

TEST(ProcessUvTilesWindows, WaitsAboutTwoSecondsInAllForManyHeldTiles)
{
    // Each held throughout, letting others read and write: each is written
    // in place once the split's waiting is spent (it was 2 s for each tile).
    const int count = 10;
    LoadedModule module;
    ScratchFolder folder("tiles-many-held");
    writeFile(folder.path() + "output.obj", meshOverTiles(count));
    std::vector<std::unique_ptr<Holder>> holders;
    for (int v = 0; v < count; ++v) {
        writeFile(folder.path() + tileName(v), "an earlier tile\n");
        holders.push_back(std::make_unique<Holder>(folder.path() + tileName(v),
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE));
        ASSERT_TRUE(holders.back()->holds());
    }

    const auto start = std::chrono::steady_clock::now();
    SplitRun run = processUvTiles(module, folder.path(), 0.0);
    const auto took = std::chrono::steady_clock::now() - start;
    holders.clear();

    EXPECT_EQ(run.answer, 1.0f);
    EXPECT_LT(took, std::chrono::seconds(6)); // 2 s of waiting, and the split itself
    EXPECT_TRUE(
        sameFiles(filesIn(folder.path(), tileNames(0, count)), filesOverTiles(count, 0, count)));
    EXPECT_EQ(entryNames(folder.path()).size(), count + 1u); // no temporary left
}

TEST(ProcessUvTilesWindows, SplitsInFoldersBeyondMaxPath)
{
    LoadedModule module;
    for (std::size_t length : {238u, 300u, 1000u}) {
        ScratchFolder scratch("tiles-long-folder");
        std::string folder = scratch.path();
        while (folder.size() < length)
            folder += std::string(std::min<std::size_t>(length - folder.size(), 120), 'd') + "\\";
        fs::create_directories(fs::path(LR"(\\?\)" + fs::absolute(folder).wstring()));

        SplitRun run = splitMesh(module, folder, "vt 0.5 0.5\nvt 1.5 0.5\n", 1.0);

        EXPECT_EQ(run.answer, 1.0f) << folder.size() << " characters";
        EXPECT_EQ(run.console, consoleWriting(folder, {"tile_1001.obj", "tile_1002.obj"}))
            << folder.size() << " characters";
        const fs::path longFolder(LR"(\\?\)" + fs::absolute(folder).wstring());
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(longFolder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(sorted(names),
                  (std::vector<std::string>{"output.obj", "tile_1001.obj", "tile_1002.obj"}))
            << folder.size() << " characters";
        fs::remove_all(longFolder);
    }
}

TEST(ProcessUvTilesWindows, ReplacesALinkToTheMeshAtATileNameAndLeavesTheMesh)
{
    struct Case {
        const char* what;
        std::optional<std::string> (*link)(const std::string& mesh, const std::string& tile);
    } cases[] = {
        {"hard link",
         [](const std::string& mesh, const std::string& tile) -> std::optional<std::string> {
             if (CreateHardLinkA(tile.c_str(), mesh.c_str(), nullptr))
                 return std::nullopt;
             return "cannot make a hard link here";
         }},
        {"symbolic link",
         [](const std::string& mesh, const std::string& tile) { return linkRefused(mesh, tile); }},
    };
    LoadedModule module;
    const std::string mesh = "vt 0.5 0.5\nvt 1.5 0.5\n";
    for (const Case& c : cases) {
        ScratchFolder folder("tiles-mesh-link");
        writeFile(folder.path() + "output.obj", mesh);
        if (auto refused = c.link(folder.path() + "output.obj", folder.path() + "tile_1002.obj")) {
            std::cout << c.what << " skipped: " << *refused << "\n"; // Wine makes no symbolic links
            continue;
        }

        SplitRun run = processUvTiles(module, folder.path(), 1.0);

        EXPECT_EQ(run.answer, 1.0f) << c.what;
        EXPECT_EQ(readFile(folder.path() + "output.obj"), mesh) << c.what;
        EXPECT_EQ(readFile(folder.path() + "tile_1002.obj"),
                  "vt 0.000000 0.000000\r\nvt 1.500000 0.500000\r\n")
            << c.what;
        EXPECT_EQ(entryNames(folder.path()),
                  (std::vector<std::string>{"output.obj", "tile_1001.obj", "tile_1002.obj"}))
            << c.what;
    }
}

TEST(ProcessUvTilesWindows, ReclaimsTheTemporariesOfDeadSplitsOnly)
{
    // A running split holds its temporaries open without delete-sharing; a
    // young one may be a split's that cannot be seen to hold it.
    LoadedModule module;
    ScratchFolder folder("tiles-leftovers");
    writeFile(folder.path() + "output.obj", "vt 0.5 0.5\n");
    for (const char* dead : {".~tile.k3x9qz", ".~tile_1001.obj.3.partial"}) {
        writeFile(folder.path() + dead, "left by a killed split\n");
        ageFile(folder.path() + dead, kLeftoverSeconds);
    }
    for (const char* other : {".~tile.running", "notes.partial", ".~tile.young1"}) {
        writeFile(folder.path() + other, "not a leftover\n");
        if (std::string(other) != ".~tile.young1")
            ageFile(folder.path() + other, kLeftoverSeconds);
    }
    Holder running(folder.path() + ".~tile.running", FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(running.holds());

    EXPECT_EQ(processUvTiles(module, folder.path(), 1.0).answer, 1.0f);
    running.release();

    EXPECT_EQ(entryNames(folder.path()),
              (std::vector<std::string>{".~tile.running", ".~tile.young1", "notes.partial",
                                        "output.obj", "tile_1001.obj"}));
}

// The Unix path of `path` under Wine; empty elsewhere.
std::string unixPath(const std::string& path)
{
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* const name = unixName ? unixName(fs::absolute(path).wstring().c_str()) : nullptr;
    const std::string unix = name ? name : "";
    if (name)
        HeapFree(GetProcessHeap(), 0, name);
    return unix;
}

// Starts the Unix program of `command` (named by its Windows path, such as
// Z:\bin\ln) from the Linux side, as a user beside Wine does. Wine runs it
// apart from the process it reports, whose end and status say nothing: the
// caller looks for its effect.
bool startUnixProgram(std::string command)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

// Waits up to 5 s for `done()`.
template <typename Done> bool waitFor(Done done)
{
    for (int wait = 0; wait < 100; ++wait, Sleep(50))
        if (done())
            return true;
    return false;
}

// Makes a Unix symbolic link at `link` to `target` (as the link is to hold
// it; a file that exists); answers why not when the test does not run under
// Wine, or no link is made.
std::optional<std::string> unixLinkRefused(const std::string& target, const std::string& link)
{
    if (unixPath(link).empty())
        return "not under Wine";
    // A target in a folder as the Unix path of the file; a bare name as it stands.
    const bool bare = target.find_first_of("\\/") == std::string::npos;
    const std::string command =
        "Z:\\bin\\ln -s \"" + (bare ? target : unixPath(target)) + "\" \"" + unixPath(link) + "\"";
    if (startUnixProgram(command) &&
        waitFor([&] { return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; }))
        return std::nullopt;
    return "ln made no link: " + command;
}

// Removes `folder` and what is in it from the Linux side: under Wine, a
// deletion through a Unix link takes its target and leaves the link.
void removeFromLinux(const std::string& folder)
{
    const std::string unix = unixPath(folder);
    if (!unix.empty() && startUnixProgram("Z:\\bin\\rm -rf \"" + unix + "\""))
        waitFor([&] { return GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

TEST(ProcessUvTilesWindows, UnderWineALinkNeverLosesWhatItPointsAt)
{
    // Wine shows a Unix link as the file it points at, and deletes that file
    // by the link's name.
    struct Case {
        const char* what;
        const char* target; // as the link holds it; "<precious>" for the file elsewhere
        const char* link;
        const char* failingTile;        // or null: every tile written
        bool heldSharingWrites = false; // the link's target, by another program
    } cases[] = {
        {"a link named as an old temporary, to a file elsewhere", "<precious>", ".~tile.abcdef",
         nullptr},
        {"a link at a tile name to the mesh", "output.obj", "tile_1001.obj", "tile_1001.obj"},
        {"a link at a tile name to a file elsewhere", "<precious>", "tile_1001.obj", nullptr},
        // Not replaced while held, and never written in place through the link.
        {"a link at a tile name to a file elsewhere held sharing writes", "<precious>",
         "tile_1001.obj", "tile_1001.obj", true},
    };
    LoadedModule module;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("tiles-wine-links");
        ScratchFolder outside("tiles-wine-outside");
        const std::string mesh = "vt 0.5 0.5\nvt 1.5 0.5\n";
        const std::string precious = outside.path() + "thesis.txt";
        writeFile(folder.path() + "output.obj", mesh);
        writeFile(precious, "not a tile\n");
        ageFile(precious, kLeftoverSeconds);
        const std::string target = std::string(c.target) == "<precious>" ? precious : c.target;
        if (auto refused = unixLinkRefused(target, folder.path() + c.link))
            GTEST_SKIP() << *refused;

        Holder holder(precious, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!c.heldSharingWrites)
            holder.release();

        SplitRun run = processUvTiles(module, folder.path(), 1.0);
        holder.release();

        EXPECT_EQ(readFile(precious), "not a tile\n");
        EXPECT_EQ(readFile(folder.path() + "output.obj"), mesh);
        if (c.failingTile) {
            EXPECT_EQ(run.answer, 0.0f);
            EXPECT_EQ(run.console, consoleWriting(folder.path(), {c.failingTile}) +
                                       "\nCannot open the file: " + folder.path() + c.failingTile);
        } else {
            EXPECT_EQ(run.answer, 1.0f);
            EXPECT_EQ(readFile(folder.path() + "tile_1001.obj"),
                      "vt 0.500000 0.500000\r\nvt 0.000000 0.000000\r\n");
        }
        removeFromLinux(folder.path());
    }
}

TEST(ProcessUvTilesWindows, UnderWineNeverReplacesTheMeshThroughALinkAtItsPath)
{
    LoadedModule module;
    ScratchFolder folder("tiles-wine-mesh-link");
    const std::string mesh = "vt 0.5 0.5\nvt 1.5 0.5\n";
    writeFile(folder.path() + "tile_1001.obj", mesh);
    if (auto refused = unixLinkRefused("tile_1001.obj", folder.path() + "output.obj"))
        GTEST_SKIP() << *refused;

    SplitRun run = processUvTiles(module, folder.path(), 1.0);

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_1001.obj"}) +
                               "\nCannot open the file: " + folder.path() + "tile_1001.obj");
    EXPECT_EQ(readFile(folder.path() + "output.obj"), mesh);
    removeFromLinux(folder.path());
}

// Makes `folder` append-only, or no longer, with chattr from the Linux side;
// answers whether it then is so. A file there that stays after its deletion
// tells: Wine reports the deletion done.
bool appendOnlyUnderWine(const std::string& folder, bool on)
{
    const std::string check = folder + "append-only.check";
    const std::string unix = unixPath(folder);
    const std::string command =
        std::string("Z:\\usr\\bin\\chattr ") + (on ? "+a" : "-a") + " \"" + unix + "\"";
    return !unix.empty() && startUnixProgram(command) && waitFor([&] {
        const HANDLE file =
            CreateFileA(check.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        DeleteFileA(check.c_str());
        return (GetFileAttributesA(check.c_str()) != INVALID_FILE_ATTRIBUTES) == on;
    });
}

TEST(ProcessUvTilesWindows, UnderWineWritesTilesInPlaceInAnAppendOnlyFolder)
{
    // Renaming and deleting fail there (Wine reports a deletion done): each
    // temporary would stay. Only the one file the split tries the folder
    // with stays (a few bytes), whatever the number of tiles and splits.
    struct Case {
        const char* what;
        int meshLinkedTile; // a tile that is another name of the mesh, or -1
    } cases[] = {
        {"old tiles of their own", -1},
        // Written in place, it would be the mesh written: that tile fails.
        {"a tile another name of the mesh", 1},
    };
    const int count = 3;
    LoadedModule module;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("tiles-append-only");
        const std::string mesh = meshOverTiles(count);
        writeFile(folder.path() + "output.obj", mesh);
        for (int v = 0; v < count; ++v)
            writeFile(folder.path() + tileName(v), "an earlier tile\n");
        if (c.meshLinkedTile >= 0) {
            const std::string linked = folder.path() + tileName(c.meshLinkedTile);
            ASSERT_TRUE(DeleteFileA(linked.c_str()));
            ASSERT_TRUE(
                CreateHardLinkA(linked.c_str(), (folder.path() + "output.obj").c_str(), nullptr));
        }
        if (!appendOnlyUnderWine(folder.path(), true)) {
            appendOnlyUnderWine(folder.path(), false); // in case it took effect late
            GTEST_SKIP() << "cannot make a folder append-only here (Wine, root and chattr needed)";
        }

        const float first = processUvTiles(module, folder.path(), 0.0).answer;
        const float second = processUvTiles(module, folder.path(), 0.0).answer;
        const std::vector<std::string> names = entryNames(folder.path());
        ASSERT_TRUE(appendOnlyUnderWine(folder.path(), false));

        const float answer = c.meshLinkedTile < 0 ? 1.0f : 0.0f;
        EXPECT_EQ(first, answer);
        EXPECT_EQ(second, answer);
        EXPECT_TRUE(readFile(folder.path() + "output.obj") == mesh);
        const int stop = c.meshLinkedTile < 0 ? count : c.meshLinkedTile;
        for (int v = 0; v < stop; ++v)
            EXPECT_EQ(readFile(folder.path() + tileName(v)), inTextMode(tileOverTiles(count, v)))
                << "tile " << v;
        // Each split's try, under a fresh name of its own: a name it did not
        // make tells it nothing.
        std::vector<std::string> tried, others;
        for (const std::string& name : names)
            (name.rfind(".~tile.", 0) == 0 ? tried : others).push_back(name);
        EXPECT_EQ(tried.size(), 2u);
        std::vector<std::string> expected = tileNames(0, count);
        expected.insert(expected.end(), {"append-only.check", "output.obj"});
        EXPECT_EQ(others, sorted(expected));
    }
}

// The file index of the file at `path` (its inode under Wine): another file
// at the name has another.
std::uint64_t fileIndexOf(const std::string& path)
{
    const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (file != INVALID_HANDLE_VALUE) {
        GetFileInformationByHandle(file, &info);
        CloseHandle(file);
    }
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

TEST(ProcessUvTilesWindows, TriesAFolderOnlyWithANameOfItsOwn)
{
    // The name earlier versions tried every folder with, taken by a user's
    // fresh file or by a link: neither is deleted or followed, and neither
    // makes the split write its tiles in place.
    struct Case {
        const char* what;
        bool link;
    } cases[] = {{"a fresh file of that name", false}, {"a link of that name", true}};
    LoadedModule module;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("tiles-probe-name");
        ScratchFolder outside("tiles-probe-outside");
        const std::string taken = folder.path() + ".~tile.probe0";
        writeFile(folder.path() + "output.obj", "vt 0.5 0.5\nvt 1.5 0.5\n");
        writeFile(folder.path() + "tile_1001.obj", "old\n");
        writeFile(outside.path() + "notes.txt", "not a tile\n");
        if (!c.link)
            writeFile(taken, "a user's\n");
        else if (auto refused = unixLinkRefused(outside.path() + "notes.txt", taken))
            GTEST_SKIP() << *refused;
        const std::uint64_t oldTile = fileIndexOf(folder.path() + "tile_1001.obj");

        SplitRun run = processUvTiles(module, folder.path(), 1.0);

        EXPECT_EQ(run.answer, 1.0f);
        EXPECT_EQ(readFile(taken), c.link ? "not a tile\n" : "a user's\n");
        EXPECT_EQ(readFile(outside.path() + "notes.txt"), "not a tile\n");
        EXPECT_NE(fileIndexOf(folder.path() + "tile_1001.obj"), oldTile) << "written in place";
        EXPECT_EQ(entryNames(folder.path()),
                  (std::vector<std::string>{".~tile.probe0", "output.obj", "tile_1001.obj",
                                            "tile_1002.obj"}));
        if (c.link)
            removeFromLinux(folder.path());
    }
}

TEST(ProcessUvTilesWindows, UnderWineWritesInPlaceOnlyIntoTheTileItself)
{
    // In an append-only folder every tile is written in place. A tile name
    // that is a link to no file is no tile to write: nothing is made where
    // it points, and that tile fails.
    LoadedModule module;
    ScratchFolder folder("tiles-in-place-dangling");
    ScratchFolder outside("tiles-in-place-outside");
    const std::string mesh = "vt 0.5 0.5\nvt 1.5 0.5\n";
    writeFile(folder.path() + "output.obj", mesh);
    writeFile(folder.path() + "tile_1001.obj", "old\n");
    const std::string nowhere = outside.path() + "nothere.txt";
    writeFile(nowhere, "");
    if (auto refused = unixLinkRefused(nowhere, folder.path() + "tile_1002.obj"))
        GTEST_SKIP() << *refused;
    ASSERT_TRUE(DeleteFileA(nowhere.c_str()));
    if (!appendOnlyUnderWine(folder.path(), true)) {
        appendOnlyUnderWine(folder.path(), false);
        removeFromLinux(folder.path());
        GTEST_SKIP() << "cannot make a folder append-only here (Wine, root and chattr needed)";
    }

    SplitRun run = processUvTiles(module, folder.path(), 1.0);
    const std::string firstTile = readFile(folder.path() + "tile_1001.obj");
    ASSERT_TRUE(appendOnlyUnderWine(folder.path(), false));

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(folder.path(), {"tile_1001.obj", "tile_1002.obj"}) +
                               "\nCannot open the file: " + folder.path() + "tile_1002.obj");
    EXPECT_EQ(firstTile, "vt 0.500000 0.500000\r\nvt 0.000000 0.000000\r\n");
    EXPECT_EQ(GetFileAttributesA(nowhere.c_str()), INVALID_FILE_ATTRIBUTES)
        << "a file was made through the link";
    EXPECT_EQ(readFile(folder.path() + "output.obj"), mesh);
    removeFromLinux(folder.path());
}

TEST(ProcessUvTilesWindows, UnderWineATileNobodyHoldsIsNotWaitedFor)
{
    // Wine answers a replacement that Linux refuses (a sticky folder of
    // another user's tiles, a tile the system keeps) as if the tile were
    // held. Nobody holds it: the split goes on at once (it spent 2 s).
    LoadedModule module;
    ScratchFolder folder("tiles-kept");
    writeFile(folder.path() + "output.obj", "vt 0.5 0.5\n");
    const std::string tile = folder.path() + "tile_1001.obj";
    writeFile(tile, "old\n");
    const std::string unix = unixPath(tile);
    auto kept = [&] { // an append-only file opens for writing only to append
        const HANDLE file =
            CreateFileA(tile.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return file == INVALID_HANDLE_VALUE;
    };
    if (unix.empty() || !startUnixProgram("Z:\\usr\\bin\\chattr +a \"" + unix + "\"") ||
        !waitFor(kept))
        GTEST_SKIP() << "cannot make a file append-only here (Wine, root and chattr needed)";

    const auto start = std::chrono::steady_clock::now();
    SplitRun run = processUvTiles(module, folder.path(), 1.0);
    const auto took = std::chrono::steady_clock::now() - start;
    startUnixProgram("Z:\\usr\\bin\\chattr -a \"" + unix + "\"");
    ASSERT_TRUE(waitFor([&] { return !kept(); }));

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console,
              consoleWriting(folder.path(), {"tile_1001.obj"}) + "\nCannot open the file: " + tile);
    EXPECT_EQ(readFile(tile), "old\n");
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_EQ(entryNames(folder.path()), (std::vector<std::string>{"output.obj", "tile_1001.obj"}));
}

// Mounts a tmpfs of `options` at `folder` from the Linux side, or unmounts
// it; answers whether it then is mounted so.
bool tmpfsUnderWine(const std::string& folder, const std::string& options, bool on)
{
    const std::string unix = unixPath(folder);
    const std::string mark = folder + "mounted.check";
    if (on)
        writeFile(mark, ""); // hidden by the mount once it takes effect
    const std::string command =
        on ? "Z:\\bin\\mount -t tmpfs -o " + options + " tmpfs \"" + unix + "\""
           : "Z:\\bin\\umount \"" + unix + "\"";
    const bool done = !unix.empty() && startUnixProgram(command) && waitFor([&] {
        return (GetFileAttributesA(mark.c_str()) == INVALID_FILE_ATTRIBUTES) == on;
    });
    if (!on)
        DeleteFileA(mark.c_str());
    return done;
}

// Runs the shell `script` from the Linux side and waits for it to end (it
// makes `done` last); answers whether it did.
bool runUnixScript(const std::string& folder, const std::string& script)
{
    const std::string file = folder + "script.sh", done = folder + "script.done";
    writeFile(file, script + "\ntouch \"" + unixPath(done) + "\"\n");
    const bool ran = startUnixProgram("Z:\\bin\\sh \"" + unixPath(file) + "\"") && waitFor([&] {
                         return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES;
                     });
    DeleteFileA(done.c_str());
    DeleteFileA(file.c_str());
    return ran;
}

TEST(ProcessUvTilesWindows, UnderWineAFullXfsNeverCostsATileItsOldContent)
{
    // Filled to its last block, XFS makes no new file (Wine answers "disk
    // full"), though it counts inodes free: the first tile fails and keeps
    // what it had, where writing it in place would leave the start of the
    // new tile over the old one.
    ScratchFolder scratch("tiles-wine-full-xfs");
    const std::string mounted = scratch.path() + "mounted\\";
    CreateDirectoryA(mounted.c_str(), nullptr);
    const std::string image = unixPath(scratch.path()) + "/image", at = unixPath(mounted);
    if (image.size() < 7 ||
        !runUnixScript(scratch.path(), "truncate -s 300M \"" + image +
                                           "\" && /usr/sbin/mkfs.xfs -q -f \"" + image +
                                           "\" && mount -o loop \"" + image + "\" \"" + at +
                                           "\" && touch \"" + at + "/mounted.check\"") ||
        GetFileAttributesA((mounted + "mounted.check").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "cannot make and mount an XFS image from the Linux side (root needed)";
    // Unmounted on every way out, before the scratch folder goes.
    struct Unmount {
        const ScratchFolder& scratch;
        std::string at;
        ~Unmount() { runUnixScript(scratch.path(), "umount \"" + at + "\""); }
    } unmount{scratch, at};
    const int count = 3;
    const std::size_t padding = 20000;
    writeFile(mounted + "output.obj", meshOverTiles(count, padding));
    for (int v = 0; v < count; ++v)
        writeFile(mounted + tileName(v), "old " + std::to_string(v) + "\n");
    // A file allocated in ever smaller pieces, then empty files until none more.
    ASSERT_TRUE(
        runUnixScript(scratch.path(),
                      "cd \"" + at +
                          "\" && size=400000000 && while [ $size -ge 4096 ]; do "
                          "fallocate -o $(stat -c %s filler 2>/dev/null || echo 0) -l $size filler "
                          "2>/dev/null || size=$((size / 2)); done; mkdir empty; n=0; while touch "
                          "empty/$n 2>/dev/null; do n=$((n + 1)); done"));
    LoadedModule module;

    SplitRun run = processUvTiles(module, mounted, 0.0);
    std::vector<std::string> tiles;
    for (int v = 0; v < count; ++v)
        tiles.push_back(readFile(mounted + tileName(v)));

    EXPECT_EQ(run.answer, 0.0f);
    EXPECT_EQ(run.console, consoleWriting(mounted, tileNames(0, 1)) +
                               "\nCannot open the file: " + mounted + tileName(0));
    for (int v = 0; v < count; ++v)
        EXPECT_EQ(tiles[static_cast<std::size_t>(v)], "old " + std::to_string(v) + "\n");
}

TEST(ProcessUvTilesWindows, UnderWineOutOfInodesCompletesEveryTileThatIsThere)
{
    // With two free inodes each tile's rename frees one for the next; with
    // none, each old tile is written in place.
    const int count = 10;
    LoadedModule module;
    for (const int freeInodes : {2, 0}) {
        SCOPED_TRACE(std::to_string(freeInodes) + " free inodes");
        ScratchFolder folder("tiles-wine-no-inodes");
        if (!tmpfsUnderWine(folder.path(), "size=4m,nr_inodes=64", true))
            GTEST_SKIP() << "cannot mount a small tmpfs from the Linux side (root needed)";
        writeFile(folder.path() + "output.obj", meshOverTiles(count));
        for (int v = 0; v < count; ++v)
            writeFile(folder.path() + tileName(v), "old\n");
        CreateDirectoryA((folder.path() + "filler").c_str(), nullptr);
        int fillers = 0;
        for (;; ++fillers) {
            const std::string filler = folder.path() + "filler\\" + std::to_string(fillers);
            const HANDLE file =
                CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                break;
            CloseHandle(file);
        }
        EXPECT_LT(fillers, 64) << "the folder is not the small tmpfs";
        for (int freed = 0; freed < freeInodes; ++freed)
            DeleteFileA((folder.path() + "filler\\" + std::to_string(--fillers)).c_str());

        SplitRun run = processUvTiles(module, folder.path(), 0.0);
        std::vector<std::string> tiles;
        for (int v = 0; v < count; ++v)
            tiles.push_back(readFile(folder.path() + tileName(v)));
        const std::vector<std::string> names = entryNames(folder.path());
        for (int filler = 0; filler < fillers; ++filler)
            DeleteFileA((folder.path() + "filler\\" + std::to_string(filler)).c_str());
        RemoveDirectoryA((folder.path() + "filler").c_str());
        DeleteFileA((folder.path() + "output.obj").c_str());
        for (int v = 0; v < count; ++v)
            DeleteFileA((folder.path() + tileName(v)).c_str());
        ASSERT_TRUE(tmpfsUnderWine(folder.path(), "", false));

        EXPECT_EQ(run.answer, 1.0f);
        EXPECT_EQ(run.console, consoleWriting(folder.path(), tileNames(0, count)));
        for (int v = 0; v < count; ++v)
            EXPECT_EQ(tiles[static_cast<std::size_t>(v)], inTextMode(tileOverTiles(count, v)))
                << "tile " << v;
        std::vector<std::string> expected = tileNames(0, count);
        expected.insert(expected.end(), {"filler", "output.obj"});
        EXPECT_EQ(names, sorted(expected));
    }
}

// The access list of the file at `path`, as text (SDDL); empty when the
// system does not tell.
std::string accessListOf(const std::string& path)
{
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
        return "";
    char* text = nullptr;
    std::string result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

TEST(ProcessUvTilesWindows, AReplacedTileKeepsItsAccessList)
{
    // A list of the tile's own, protected from the folder's: the system and
    // everyone reading. Wine keeps no lists (it answers one made from the
    // Unix mode), so there the test shows that the tile is replaced whole
    // and keeps what Wine shows of it.
    LoadedModule module;
    ScratchFolder folder("tiles-access-list");
    writeFile(folder.path() + "output.obj", "vt 0.5 0.5\n");
    const std::string tile = folder.path() + "tile_1001.obj";
    writeFile(tile, "old\n");
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:P(A;;FA;;;SY)(A;;FR;;;WD)", SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted));
    ASSERT_EQ(SetNamedSecurityInfoA(const_cast<char*>(tile.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, list, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(wanted);
    const std::string before = accessListOf(tile);
    const std::uint64_t oldTile = fileIndexOf(tile);

    EXPECT_EQ(processUvTiles(module, folder.path(), 1.0).answer, 1.0f);

    EXPECT_EQ(readFile(tile), "vt 0.500000 0.500000\r\n");
    EXPECT_NE(fileIndexOf(tile), oldTile) << "written in place";
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(accessListOf(tile), before);
}

TEST(ProcessUvTilesWindows, AReplacedTileKeepsItsAttributes)
{
    LoadedModule module;
    ScratchFolder folder("tiles-attributes");
    writeFile(folder.path() + "output.obj", "vt 0.5 0.5\n");
    const std::string tile = folder.path() + "tile_1001.obj";
    writeFile(tile, "old\n");
    ASSERT_TRUE(SetFileAttributesA(tile.c_str(), FILE_ATTRIBUTE_HIDDEN));

    EXPECT_EQ(processUvTiles(module, folder.path(), 1.0).answer, 1.0f);

    // Shows that the tile really was replaced; a file left alone would keep its attribute too.
    EXPECT_EQ(readFile(tile), "vt 0.500000 0.500000\r\n");
    // Masked, because the system may set other attributes, such as the archive one.
    EXPECT_TRUE(GetFileAttributesA(tile.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

} // namespace
