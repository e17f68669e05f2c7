/*
 * Passes path bytes between host and file system unconverted, and joins folder and name with a
 * slash.
 */
#include "files/system_path.h"

namespace quarnel {

boost::filesystem::path systemPath(const std::string& text)
{
    return boost::filesystem::path(text);
}

std::string hostName(const boost::filesystem::path& entry)
{
    return entry.filename().string();
}

std::string hostPathIn(const std::string& folderText, const std::string& name)
{
    // Both "dir" and "dir/" with "a" give "dir/a".
    const bool joined = !folderText.empty() && folderText.back() == '/';
    return folderText + (joined ? "" : "/") + name;
}

} // namespace quarnel
