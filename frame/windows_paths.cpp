#include "frame/windows_paths.h"

#include <windows.h>

#include <initializer_list>

namespace quarnel::windows {

namespace {

constexpr std::wstring_view kVerbatimPrefix = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
// A folder must leave room for an 8.3 name within MAX_PATH (CreateDirectoryW
// counts the 4 characters of the system's own \??\ prefix too), so from here
// on the plain form can fail; the \\?\ form has no such limit.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12 - 4;

bool startsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

unsigned fileCodePage()
{
    return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

std::wstring widen(std::string_view text, unsigned codePage)
{
    // No flags: MB_PRECOMPOSED and the like are refused for UTF-8.
    if (text.empty())
        return {};
    int size =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::wstring widen(std::string_view text)
{
    return widen(text, fileCodePage());
}

std::string narrow(std::wstring_view text, unsigned codePage)
{
    if (text.empty())
        return {};
    // '?' in place of a best-fit look-alike, so a name handed back never
    // names another file. UTF-8, GB18030 and a few others hold every
    // character and refuse that flag, so they are asked without it.
    for (const DWORD flags : {DWORD{WC_NO_BEST_FIT_CHARS}, DWORD{0}}) {
        int size = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
        if (size == 0 && GetLastError() == ERROR_INVALID_FLAGS)
            continue;
        std::string narrowed(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                            narrowed.data(), size, nullptr, nullptr);
        return narrowed;
    }
    return {};
}

std::string narrow(std::wstring_view text)
{
    return narrow(text, fileCodePage());
}

namespace {

// `path` made absolute and normal by the system; empty when it cannot be.
std::wstring fullPath(const std::wstring& path)
{
    const DWORD room = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (room == 0)
        return {};
    std::wstring full(room, L'\0');
    const DWORD size = GetFullPathNameW(path.c_str(), room, full.data(), nullptr);
    if (size == 0 || size >= room)
        return {};
    full.resize(size);
    return full;
}

// A full path in the \\?\ form. A device name in a long folder ("...\nul")
// comes back from fullPath as the device itself (\\.\nul), which is what
// the system opens for it. The full name keeps a final separator, which a
// folder prefix needs.
std::wstring withVerbatimPrefix(const std::wstring& full)
{
    if (startsWith(full, kDevicePrefix) || startsWith(full, kVerbatimPrefix))
        return full;
    if (startsWith(full, L"\\\\"))
        return std::wstring(kVerbatimUncPrefix) + full.substr(2);
    return std::wstring(kVerbatimPrefix) + full;
}

} // namespace

std::wstring systemPath(std::wstring_view path)
{
    std::wstring given(path);
    // Already in the system's own forms (\\?\ verbatim, \\.\ devices): as
    // they stand, since a prefix in front of them would name something else.
    if (given.empty() || startsWith(given, kVerbatimPrefix) || startsWith(given, kDevicePrefix))
        return given;
    // The limit holds for the full path: a short relative path in a deep
    // current folder is long too.
    const std::wstring full = fullPath(given);
    if (full.empty() || (full.size() < kShortPathLimit && given.size() < kShortPathLimit))
        return given;
    return withVerbatimPrefix(full);
}

std::wstring verbatimPath(std::string_view path)
{
    const std::wstring given = widen(path);
    if (startsWith(given, kVerbatimPrefix) || startsWith(given, kDevicePrefix))
        return given;
    const std::wstring full = fullPath(given);
    return full.empty() ? given : withVerbatimPrefix(full);
}

std::wstring systemPath(std::string_view path)
{
    return systemPath(widen(path));
}

std::string hostPath(std::wstring_view path)
{
    if (startsWith(path, kVerbatimUncPrefix))
        return narrow(L"\\\\" + std::wstring(path.substr(kVerbatimUncPrefix.size())));
    if (startsWith(path, kVerbatimPrefix))
        return narrow(path.substr(kVerbatimPrefix.size()));
    return narrow(path);
}

} // namespace quarnel::windows
