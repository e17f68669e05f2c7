/*
 * Does the file work through the wide-character Windows API, converting path text on the way in
 * with systemPath, verbatimPath or widen, and names on the way out with narrow. A failure is read
 * from GetLastError before another system call can replace it, and becomes a text through
 * systemMessage and, when a folder cannot be made, a kind through kindOf.
 */
#include "programs/file_system.h"

#include "frame/windows_paths.h"

#include <windows.h>

namespace quarnel::paths {

using programs::FailureKind;

using windows::narrow;
using windows::systemPath;
using windows::widen;

namespace {

// The system's text for `error`, without its final full stop and line end.
std::string systemMessage(DWORD error)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system makes the buffer and stores its address in
    // text, hence the cast; LocalFree gives it back. When the system has no text the size is 0,
    // and error 1234 is told as "error 1234".
    wchar_t* text = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text, size);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L'.' || message.back() == L' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : narrow(message);
}

DWORD attributesOf(const std::string& path)
{
    return GetFileAttributesW(systemPath(path).c_str());
}

bool isFolderAttribute(DWORD attributes)
{
    // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit too, so it is ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes `folder`, a full path in the \\?\ form without a final separator,
// and its missing parents; the system's error, or 0.
DWORD makeFolderAt(const std::wstring& folder)
{
    // Tries the folder itself first and climbs only when its parent is missing. With only C:\a
    // there, C:\a\b\c fails, the call for C:\a\b succeeds, and the last line makes c.
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS)
        return isFolderAttribute(GetFileAttributesW(folder.c_str())) ? 0 : error;
    const std::size_t parentEnd = folder.find_last_of(L'\\');
    constexpr std::size_t kPrefix = 4; // "\\?\" itself is no folder
    // In \\?\C: the last backslash is at index 3, so the climb ends at the drive.
    if ((error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) ||
        parentEnd == std::wstring::npos || parentEnd <= kPrefix)
        return error;
    if (const DWORD parentError = makeFolderAt(folder.substr(0, parentEnd)))
        return parentError;
    return CreateDirectoryW(folder.c_str(), nullptr) ? 0 : GetLastError();
}

FailureKind kindOf(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FailureKind::noSpace;
    case ERROR_ACCESS_DENIED:
        return FailureKind::permissionDenied;
    case ERROR_WRITE_PROTECT:
        return FailureKind::readOnly;
    default:
        return FailureKind::outputFailed;
    }
}

} // namespace

const bool kWindowsNamesOnly = true;

bool makeFolder(const std::string& path, std::string& error, FailureKind* kind)
{
    std::wstring folder = windows::verbatimPath(path);
    // makeFolderAt takes what stands before the last backslash as the parent, which a final
    // backslash would turn into the folder itself.
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    if (const DWORD failure = makeFolderAt(folder)) {
        error = systemMessage(failure);
        if (kind)
            *kind = kindOf(failure);
        return false;
    }
    return true;
}

std::string whyUnreadable(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? "no such file"
                   : systemMessage(error);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return "not a regular file";
    // Opened only to learn whether reading is allowed; sharing everything keeps this from failing
    // just because another program has the file open for writing.
    HANDLE file = CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return systemMessage(GetLastError());
    // A device can open like a file, but its type is not FILE_TYPE_DISK.
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? "" : "not a regular file";
}

// The standard library's paths read 8-bit text as UTF-8 here: a path goes
// to them and comes back in UTF-16.
std::filesystem::path asPath(const std::string& text)
{
    return std::filesystem::path(widen(text));
}

std::string pathText(const std::filesystem::path& path, bool generic)
{
    return narrow(generic ? path.generic_wstring() : path.wstring());
}

std::string lastSystemError()
{
    return systemMessage(GetLastError());
}

std::string whyNoRoom(const std::string& folder, bool, FailureKind* kind)
{
    if (kind)
        *kind = FailureKind::outputFailed;
    ULARGE_INTEGER available;
    // The figure asked for is what this user may still take, quotas included, which can be less
    // than the disk's free space.
    if (GetDiskFreeSpaceExW(systemPath(folder.empty() ? "." : folder).c_str(), &available, nullptr,
                            nullptr) &&
        available.QuadPart == 0) {
        if (kind)
            *kind = FailureKind::noSpace;
        return systemMessage(ERROR_DISK_FULL);
    }
    return {};
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    // The "*" is joined on directly, so folder must end in a separator or be empty.
    // FindExInfoBasic leaves out the short names, which nothing here reads.
    HANDLE entries = FindFirstFileExW(systemPath(folder + "*").c_str(), FindExInfoBasic, &entry,
                                      FindExSearchNameMatch, nullptr, 0);
    if (entries == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = narrow(entry.cFileName);
        // A name the code page cannot hold ('?') names no file: left out.
        if (!(entry.dwFileAttributes &
              (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) &&
            widen(name) == entry.cFileName)
            names.push_back(name);
    } while (FindNextFileW(entries, &entry));
    FindClose(entries);
    return names;
}

bool removeFile(const std::string& path)
{
    const std::wstring entry = windows::verbatimPath(path);
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target. DELETE is the right that
    // setting the disposition needs.
    HANDLE file = CreateFileW(entry.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // 32768 characters hold the longest path Windows takes. On failure the length is 0, and the
    // empty text then differs from entry.
    std::wstring opened(32768, L'\0');
    opened.resize(GetFinalPathNameByHandleW(file, opened.data(), static_cast<DWORD>(opened.size()),
                                            VOLUME_NAME_DOS));
    BY_HANDLE_FILE_INFORMATION information;
    FILE_DISPOSITION_INFO remove = {TRUE};
    // Each test must pass before the file is marked: the same path but for case, then neither a
    // folder, a link nor read-only. Marking through the handle removes the file that was tested,
    // whatever its name leads to by then.
    const bool removed =
        CompareStringOrdinal(opened.c_str(), -1, entry.c_str(), -1, TRUE) == CSTR_EQUAL &&
        GetFileInformationByHandle(file, &information) &&
        !(information.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) &&
        SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    // A marked file goes once its last handle is closed.
    CloseHandle(file);
    return removed;
}

} // namespace quarnel::paths
