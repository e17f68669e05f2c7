#include "files/system_path.h"
#include "frame/windows_paths.h"

namespace quarnel {

boost::filesystem::path systemPath(const std::string& text)
{
    return boost::filesystem::path(windows::systemPath(text));
}

std::string hostName(const boost::filesystem::path& entry)
{
    return windows::narrow(entry.filename().wstring());
}

std::string hostPathIn(const std::string& folderText, const std::string& name)
{
    // Asked of the characters, not the bytes: in a double-byte code page the
    // second byte of a character can be 0x5C. "C:" names the drive's current
    // folder, so "C:" + name stays in it.
    const std::wstring folder = windows::widen(folderText);
    const bool joined = !folder.empty() &&
                        (folder.back() == L'\\' || folder.back() == L'/' || folder.back() == L':');
    return folderText + (joined ? "" : "\\") + name;
}

} // namespace quarnel
