// What the tests share beyond the loaded module: files in and out, reading
// the file list back through getFile as a host script does, one call of
// processUvTiles with its console lines and the tiles it leaves, and on Linux
// a file-size limit and file systems mounted for a test.
#pragma once

#include "loaded_module.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::testing {

namespace fs = boost::filesystem;

// Compares texts of any size so that a failure shows where they part: the
// offset and line of the first difference and the bytes around it in each,
// rather than both texts whole. Use as EXPECT_TRUE(sameText(actual, expected)).
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected);

// The same for files by name: a name in one only, or the first difference of
// each file that differs.
::testing::AssertionResult sameFiles(const std::map<std::string, std::string>& actual,
                                     const std::map<std::string, std::string>& expected);

// The platform's separator, as the module joins a folder and a file name.
inline const std::string separator(1, static_cast<char>(fs::path::preferred_separator));

// `path` with each backslash turned into a slash, as a host may spell a path.
inline std::string withForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Writes `content` to `path` byte for byte, replacing what was there; fails
// the test when it cannot.
void writeFile(const std::string& path, const std::string& content = "content");

// Writes `content` over the start of the file at `path` in place (the same
// file, a rewrite at the same size where `content` is as long), then gives it
// back its time of last modification, as a file system whose clock ticks in
// seconds would show a rewrite within the second.
void rewriteKeepingTimes(const std::string& path, const std::string& content);

// The bytes of the file at `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

// The names of the entries of `folder`, sorted.
std::vector<std::string> entryNames(const std::string& folder);

// The texts sorted, to compare listings whose order the file system chooses.
std::vector<std::string> sorted(std::vector<std::string> texts);

// Makes a symbolic link; answers why not when the platform or its rights refuse.
std::optional<std::string> linkRefused(const std::string& target, const std::string& link);

// Sets the last write time of the file at `path` `seconds` back from now.
void ageFile(const std::string& path, long seconds);

// Two hours: older than any temporary a running split holds.
inline constexpr long kLeftoverSeconds = 2 * 60 * 60;

// The bytes a text ends up as when the C runtime writes it in text mode
// (CRLF line ends on Windows, unchanged elsewhere): what a tile file holds.
std::string inTextMode(const std::string& text);

class FileServicesTest : public ::testing::Test {
  protected:
    FileServicesTest();

    // The scratch folder, without and with a trailing separator, and a path in it.
    const std::string& folder() const { return folder_; }
    std::string folderWithSeparator() const { return folder_ + separator; }
    std::string inside(const std::string& name) const { return folder_ + separator + name; }

    // getFile at `value`: the text it copied, or nothing when it answered 1.0.
    // Fails the test when the result is neither, when a text was not followed
    // by exactly one NUL with the bytes behind it untouched, or when the
    // buffer changed although nothing was copied.
    std::optional<std::string> getFile(double value) const;

    // listFiles, then every entry read back in order; fails the test unless
    // each of the `count` entries reads back.
    std::vector<std::string> listAndRead(const std::string& directory, double value) const;

    LoadedModule module;

  private:
    ScratchFolder scratch_;
    std::string folder_;
};

// One call of processUvTiles: its answer and its console lines (with the
// line ends a Windows console adds turned back into "\n").
struct SplitRun {
    float answer;
    std::string console;
};
SplitRun processUvTiles(const LoadedModule& module, const std::string& folder, double value);

// Writes `mesh` as the folder's output.obj, then splits it with processUvTiles.
SplitRun splitMesh(const LoadedModule& module, const std::string& folder, const std::string& mesh,
                   double value);

// A mesh whose coordinates occupy tiles (0, 0) .. (0, count - 1), one
// coordinate line and one face each, ending in `padding` bytes of comment.
std::string meshOverTiles(int count, std::size_t padding = 0);

// What the file of tile (0, tile) of meshOverTiles(count, padding) holds, as
// text (the tile file holds it as inTextMode writes it).
std::string tileOverTiles(int count, int tile, std::size_t padding = 0);

// The names of tiles (0, from) .. (0, to - 1) with u/v names: tile_u0_vN.obj.
std::string tileName(int v);
std::vector<std::string> tileNames(int from, int to);

// The console lines of a run that writes `tileNames` in this order.
std::string consoleWriting(const std::string& folder, const std::vector<std::string>& tileNames);

// Files by name, with the bytes of each.
using Files = std::map<std::string, std::string>;

// Every entry of `folder` but the mesh (output.obj), with the bytes of each
// file ("<directory>" for a folder): the tiles and anything left beside them.
Files tileFiles(const std::string& folder);

// The files `names` of `folder`, with the bytes of each ("" where unreadable).
Files filesIn(const std::string& folder, const std::vector<std::string>& names);

// The same texts as the tile files would hold them after a text-mode write.
Files filesInTextMode(const Files& texts);

// What the files of tiles (0, from) .. (0, to - 1) of meshOverTiles(count,
// padding) hold, by their u/v names.
Files filesOverTiles(int count, int from, int to, std::size_t padding = 0);

// Expects the outcome of a walk that a failure stopped at some tile: the
// answer 0.0, the walk's console lines (`console`, the whole walk's) up to
// that tile, the tiles before it complete (`complete`), it and those after
// it as they were (`before`), the mesh still there and no temporaries.
// Answers the console's last line, which names the failure.
std::string expectWalkStoppedAt(const SplitRun& run, const std::string& folder,
                                const std::string& console, const Files& complete,
                                const Files& before, const std::string& what);

// Linux only (support_posix.cpp): the file-size limit of the process
// (RLIMIT_FSIZE) at `bytes` for as long as the object lives, with SIGXFSZ
// ignored so that a write past it fails instead of ending the process.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit holds; the test cannot go on where it does not.
    bool set() const { return set_; }

  private:
    std::uint64_t current_ = 0; // the limits before, to put back
    std::uint64_t maximum_ = 0;
    void (*handler_)(int) = nullptr;
    bool set_ = false;
};

// Linux only (support_posix.cpp): a file system mounted for as long as the
// object lives (root only): a tmpfs of `size` with `tmpfsOptions` beside it
// ("nr_inodes=64"), or "xfs" (with reflink), "btrfs" or "ext4" (64 inodes of
// 128 bytes, which keep times in whole seconds) made on an image file of
// `size`.
class MountedFileSystem {
  public:
    MountedFileSystem(const std::string& kind, const std::string& size,
                      const std::string& tmpfsOptions = "");
    ~MountedFileSystem();
    MountedFileSystem(const MountedFileSystem&) = delete;
    MountedFileSystem& operator=(const MountedFileSystem&) = delete;

    // Why the file system is not there, or empty when it is.
    const std::string& refusal() const { return refusal_; }
    // A new folder on it, with a trailing separator.
    std::string folder(const std::string& name) const;

  private:
    ScratchFolder scratch_;
    std::string folder_;
    std::string refusal_;
};

} // namespace quarnel::testing
