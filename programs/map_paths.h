// The file paths an MTL's map statements name, as quarnel-unpack and
// quarnel-pack write them again for an output folder elsewhere: with '/'
// on both platforms, relative to where the MTL now is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quarnel::paths {

// A map path as it stands in an MTL with '/' for every separator (a '\'
// character, never the second byte of a double-byte one).
std::string forwardSlashes(std::string_view file);

// Whether a map path (with '/') is absolute on either platform: from the
// root, a drive (C:/textures) or a share (//server/maps). An MTL written on
// one platform is read on the other.
bool isAbsoluteAnywhere(const std::string& file);

// The path of map `file` (with '/'; relative to `folder`, or absolute) as
// seen from `outFolder`, with '/'; an absolute one as it is.
std::string relocatedMap(const std::string& file, const std::filesystem::path& folder,
                         const std::filesystem::path& outFolder);

} // namespace quarnel::paths
