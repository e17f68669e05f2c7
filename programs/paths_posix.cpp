/*
 * Treats paths and arguments as plain bytes and passes them through unchanged, and asks stat,
 * which follows links, about whatever is at a path.
 */
#include "programs/paths.h"

#include <sys/stat.h>

namespace quarnel::paths {

const char kSeparators[] = "/";

const char kSeparator = '/';

std::vector<std::string> commandLine(int argc, char** argv, std::string&)
{
    return std::vector<std::string>(argv, argv + argc);
}

// Paths are bytes here: every byte of an ASCII character is that character.
std::size_t findCharacter(std::string_view text, std::string_view characters, bool last)
{
    return last ? text.find_last_of(characters) : text.find_first_of(characters);
}

bool isFolder(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::int64_t fileSize(const std::string& path)
{
    struct stat status;
    // A folder has an st_size too, so it is ruled out here and gets -1, just as a path that stat
    // cannot reach.
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) ? status.st_size : -1;
}

bool sameFile(const std::string& first, const std::string& second)
{
    // An inode number is unique only within its device, so both must match.
    struct stat a, b;
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string systemTextAsUtf8(const std::string& text)
{
    return text;
}

} // namespace quarnel::paths
