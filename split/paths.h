// Paths as quarnel-split handles them. The tiles library reads a path as
// 8-bit text: on Windows in the code page of the file functions, elsewhere
// as the file system's bytes. Everything the program asks of a path goes
// through here, so it reads paths as the library does. One file per
// platform; the Windows one goes through the library's own path layer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::split {

// The program's arguments as the file functions read them (Windows: from the
// wide command line, in their code page). When an argument holds a
// character that code page cannot hold, the reason is in `error` (and the
// character is a '?', which names no file).
std::vector<std::string> commandLine(int argc, char** argv, std::string& error);

// The place of the first (or `last`) character of `text` that is one of
// `characters` (ASCII), never a byte inside another character (the second
// byte of a double-byte character can be a '\'); npos when there is none.
std::size_t findCharacter(std::string_view text, std::string_view characters, bool last = false);

// `text`, a path as the library reads it, as a path of the standard
// library, whose operations then work on whole characters; and back.
// `generic`: with '/' between the parts.
std::filesystem::path asPath(const std::string& text);
std::string pathText(const std::filesystem::path& path, bool generic = false);

// The characters that end a folder in a path ("/" here, also "\" and a
// drive's ":" on Windows).
extern const char kSeparators[];

// Whether tile names must be names Windows can hold: refused before writing
// on Windows, only warned about elsewhere (where a folder may still be
// shared with Windows).
extern const bool kWindowsNamesOnly;

// Whether a folder is at `path`.
bool isFolder(const std::string& path);

// Makes the folder `path` and its missing parents; false, with the
// system's reason in `error`, when it cannot.
bool makeFolder(const std::string& path, std::string& error);

// The system's reason for the failure of the call just made: errno's text
// here, the thread's last error on Windows.
std::string lastSystemError();

// Why `path` cannot be read as a mesh: "no such file", "not a regular file",
// or the system's reason; empty when it can be opened.
std::string whyUnreadable(const std::string& path);

// Why `folder` (a prefix; empty for the current folder) takes no more: no
// room left on its device, or, when `creating`, no new file allowed there
// for this process; empty when neither can be seen.
std::string whyNoRoom(const std::string& folder, bool creating);

// The names of the regular files directly in `folder` (a prefix; empty for
// the current folder); none when it cannot be read.
std::vector<std::string> filesIn(const std::string& folder);

// Removes the regular file at `path` itself: never a link's target, never
// anything but a regular file (under Wine a Unix link looks like its target
// and deleting it deletes the target, so the file opened must be the entry).
bool removeFile(const std::string& path);

// Whether the two paths name one file (through links too).
bool sameFile(const std::string& first, const std::string& second);

// `text` (a path, a name, a message) in UTF-8 where this system can say it:
// on Windows from the file functions' code page; elsewhere as it stands,
// the file system's bytes, which the manifest writes so that they come back.
std::string systemTextAsUtf8(const std::string& text);

} // namespace quarnel::split
