// What the tests share beyond the loaded module: files in and out, reading
// the file list back through getFile as a host script does, and one call of
// processUvTiles with its console lines.
#pragma once

#include "loaded_module.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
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

} // namespace quarnel::testing
