// Paths as the programs handle them. The tiles library reads a path as
// 8-bit text: on Windows in the code page of the file functions, elsewhere
// as the file system's bytes. What every program asks of a path goes
// through here, so that each reads paths as the library does. One file per
// platform; the Windows one goes through the library's own path layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::paths {

// The program's arguments as the file functions read them (Windows: from the
// wide command line, in their code page). When an argument holds a
// character that code page cannot hold, the reason is in `error` (and the
// character is a '?', which names no file).
std::vector<std::string> commandLine(int argc, char** argv, std::string& error);

// The place of the first (or `last`) character of `text` that is one of
// `characters` (ASCII), never a byte inside another character (the second
// byte of a double-byte character can be a '\'); npos when there is none.
std::size_t findCharacter(std::string_view text, std::string_view characters, bool last = false);

// The characters that end a folder in a path ("/" here, also "\" and a
// drive's ":" on Windows).
extern const char kSeparators[];

// The separator this system writes between a folder and a name: '/' here,
// '\' on Windows.
extern const char kSeparator;

// `folder` as a prefix of the paths in it: as it stands when empty or when
// it ends with a separator, else with the system's separator added, so that
// a path a program joins has one kind of separator (`t4\sub\a.1001.obj`
// on Windows, never `t4\sub/a.1001.obj`).
inline std::string folderPrefix(std::string folder)
{
    const std::size_t last = findCharacter(folder, kSeparators, true);
    if (!folder.empty() && (last == std::string::npos || last + 1 != folder.size()))
        folder += kSeparator;
    return folder;
}

// Whether a folder is at `path`.
bool isFolder(const std::string& path);

// A path as the programs take it for a mesh: a folder means the mesh of
// that name in it (`meshName`, the one processUvTiles reads), as every
// program agrees; any other path as it stands.
inline std::string meshAt(const std::string& path, std::string_view meshName)
{
    return isFolder(path) ? folderPrefix(path) + std::string(meshName) : path;
}

// The size of the file at `path` (through links), or -1 when it has none.
std::int64_t fileSize(const std::string& path);

// Whether the two paths name one file (through links too).
bool sameFile(const std::string& first, const std::string& second);

// `text` (a path, a name, a message) in UTF-8 where this system can say it:
// on Windows from the file functions' code page; elsewhere as it stands,
// the file system's bytes, which a manifest writes so that they come back.
std::string systemTextAsUtf8(const std::string& text);

} // namespace quarnel::paths
