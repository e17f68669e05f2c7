/*
 * Answers the programs' questions about files with POSIX calls, passing path text through as it
 * is. A failure to make or write is told twice: as errno's text for people and, where the caller
 * gives a place for it, as a kind that kindOf takes from the same number.
 */
#include "programs/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quarnel::paths {

using programs::FailureKind;

namespace fs = std::filesystem;

const bool kWindowsNamesOnly = false;

namespace {

FailureKind kindOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return FailureKind::noSpace;
    case EACCES:
    case EPERM:
        return FailureKind::permissionDenied;
    case EROFS:
        return FailureKind::readOnly;
    default:
        return FailureKind::outputFailed;
    }
}

void tellKind(FailureKind* kind, FailureKind told)
{
    if (kind)
        *kind = told;
}

} // namespace

bool makeFolder(const std::string& path, std::string& error, FailureKind* kind)
{
    std::error_code failure;
    fs::create_directories(path, failure);
    // An error is passed over when the folder stands there all the same.
    if (failure && !isFolder(path)) {
        error = failure.message();
        tellKind(kind, kindOf(failure.value()));
        return false;
    }
    return true;
}

std::string whyUnreadable(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    // Tested before opening, since opening a pipe to read waits for a writer. stat follows links,
    // so a link to a regular file passes.
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::strerror(errno);
    ::close(file);
    return {};
}

fs::path asPath(const std::string& text)
{
    return fs::path(text);
}

std::string pathText(const fs::path& path, bool generic)
{
    return generic ? path.generic_string() : path.string();
}

std::string lastSystemError()
{
    return std::strerror(errno);
}

std::string whyNoRoom(const std::string& folder, bool creating, FailureKind* kind)
{
    tellKind(kind, FailureKind::outputFailed);
    const std::string at = folder.empty() ? "." : folder;
    // A new entry needs both write and search permission on its folder.
    if (creating && ::access(at.c_str(), W_OK | X_OK) != 0) {
        tellKind(kind, kindOf(errno));
        return std::strerror(errno);
    }
    struct statvfs room;
    if (::statvfs(at.c_str(), &room) != 0)
        return {};
    // Some file systems count no inodes and give f_files as 0; f_favail says nothing there, so it
    // is looked at only when f_files is not 0.
    if (room.f_bavail == 0 || (creating && room.f_files != 0 && room.f_favail == 0))
        tellKind(kind, FailureKind::noSpace);
    if (room.f_bavail == 0)
        return std::strerror(ENOSPC);
    if (creating && room.f_files != 0 && room.f_favail == 0)
        return "no free inodes: " + std::string(std::strerror(ENOSPC));
    return {};
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* entries = ::opendir(folder.empty() ? "." : folder.c_str());
    if (entries == nullptr)
        return names;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat status;
        const std::string name = entry->d_name;
        // folder must end in a separator or be empty, as the name is joined on directly. lstat
        // does not follow links, so a link to a file is left out.
        if (::lstat((folder + name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
            names.push_back(name);
    }
    ::closedir(entries);
    return names;
}

bool removeFile(const std::string& path)
{
    struct stat status;
    // A link fails the S_ISREG test under lstat, so it and its target both stay.
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::unlink(path.c_str()) == 0;
}

} // namespace quarnel::paths
