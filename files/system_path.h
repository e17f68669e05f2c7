// The host's 8-bit path texts as the file system's paths, and the names the
// file system hands back as the host's texts. Each platform has its own
// file: POSIX passes bytes as they are; Windows converts through
// frame/windows_paths.h (flags every code page accepts, the \\?\ form for
// long paths), never through the path library's own narrow conversions.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace quarnel {

// The path the file system is asked about for the host's `text`.
boost::filesystem::path systemPath(const std::string& text);

// The file name of `entry` (its last element) as the host reads it.
std::string hostName(const boost::filesystem::path& entry);

// A file `name` in the folder the host named with `folderText`: the folder
// text as it stands, the platform's separator unless it already ends in
// one, and the name. Every entry of a listing is joined this way.
std::string hostPathIn(const std::string& folderText, const std::string& name);

} // namespace quarnel
