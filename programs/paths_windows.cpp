#include "programs/paths.h"

#include "frame/windows_paths.h"

#include <windows.h>

#include <shellapi.h>

namespace quarnel::paths {

using windows::narrow;
using windows::systemPath;
using windows::widen;

namespace {

// The file's volume and index, through links; false when it cannot be opened.
bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& identity)
{
    HANDLE file = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle(file, &identity) != 0;
    CloseHandle(file);
    return known;
}

} // namespace

const char kSeparators[] = "/\\:";

const char kSeparator = '\\';

// The C runtime's argv is converted with best fit, which turns a character
// the code page lacks into a look-alike that names another file; the wide
// command line converted by the path layer never does.
std::vector<std::string> commandLine(int argc, char** argv, std::string& error)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(narrow(wide[i]));
        if (error.empty() && widen(arguments.back()) != wide[i])
            error = "'" + arguments.back() + "' holds a character that the code page " +
                    std::to_string(AreFileApisANSI() ? GetACP() : GetOEMCP()) +
                    " cannot hold (shown as '?'); rename it, or use the UTF-8 code page";
    }
    LocalFree(wide);
    return arguments;
}

// Found among whole characters: in a double-byte code page the second byte
// of a character can be a '\' (0x5C) or a '|'.
std::size_t findCharacter(std::string_view text, std::string_view characters, bool last)
{
    const std::wstring wide = widen(text);
    const std::wstring wanted(characters.begin(), characters.end());
    const std::size_t at = last ? wide.find_last_of(wanted) : wide.find_first_of(wanted);
    if (at == std::wstring::npos)
        return std::string_view::npos;
    return narrow(std::wstring_view(wide).substr(0, at)).size();
}

bool isFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::int64_t fileSize(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION identity;
    if (!fileIdentity(path, identity) || (identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return static_cast<std::int64_t>(identity.nFileSizeHigh) << 32 | identity.nFileSizeLow;
}

bool sameFile(const std::string& first, const std::string& second)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    return fileIdentity(first, a) && fileIdentity(second, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::string systemTextAsUtf8(const std::string& text)
{
    return narrow(widen(text), CP_UTF8);
}

} // namespace quarnel::paths
