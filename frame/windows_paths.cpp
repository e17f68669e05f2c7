#include "frame/windows_paths.h"

#include <windows.h>

namespace quarnel::windows {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
// A folder must leave room for an 8.3 name within MAX_PATH, so from here on
// the plain form can fail; the \\?\ form has no such limit.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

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
    int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        size);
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
    // UTF-8 holds every character and takes no flags; every other code page
    // is asked for '?' in place of a best-fit look-alike.
    const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8) ||
                      (codePage == CP_OEMCP && GetOEMCP() == CP_UTF8);
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int size = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
    std::string narrowed(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                        narrowed.data(), size, nullptr, nullptr);
    return narrowed;
}

std::string narrow(std::wstring_view text)
{
    return narrow(text, fileCodePage());
}

namespace {

// `path` made absolute and normal by the system; empty when it cannot be.
std::wstring fullPath(const std::wstring& path)
{
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(size);
    return full;
}

// A full path in the \\?\ form; the full name keeps a final separator,
// which a folder prefix needs.
std::wstring withLongPrefix(const std::wstring& full)
{
    if (startsWith(full, kLongPrefix) || startsWith(full, L"\\\\.\\"))
        return full; // already verbatim, or a device
    if (startsWith(full, L"\\\\"))
        return std::wstring(kLongUncPrefix) + full.substr(2);
    return std::wstring(kLongPrefix) + full;
}

} // namespace

std::wstring systemPath(std::wstring_view path)
{
    std::wstring given(path);
    if (given.empty() || startsWith(given, kLongPrefix))
        return given;
    // The limit holds for the full path: a short relative path in a deep
    // current folder is long too.
    std::wstring full = fullPath(given);
    if (full.empty() || full.size() < kShortPathLimit)
        return given;
    return withLongPrefix(full);
}

std::wstring verbatimPath(std::string_view path)
{
    std::wstring given = widen(path);
    if (startsWith(given, kLongPrefix))
        return given;
    std::wstring full = fullPath(given);
    return full.empty() ? given : withLongPrefix(full);
}

std::wstring systemPath(std::string_view path)
{
    return systemPath(widen(path));
}

std::string hostPath(std::wstring_view path)
{
    if (startsWith(path, kLongUncPrefix))
        return narrow(L"\\\\" + std::wstring(path.substr(kLongUncPrefix.size())));
    if (startsWith(path, kLongPrefix))
        return narrow(path.substr(kLongPrefix.size()));
    return narrow(path);
}

} // namespace quarnel::windows
