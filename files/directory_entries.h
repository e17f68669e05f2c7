// Going through the entries directly inside a directory, the way every file
// service that looks into one does: in the system's order, stopping at the
// first error.
#pragma once

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/path.hpp>

#include <functional>

namespace quarnel {

// Calls `visit` with each entry directly inside `directory`, in the order the
// system lists them, until it answers false. Answers true when every entry
// was visited; false when `visit` stopped or the directory cannot be listed
// to the end.
bool forEachEntry(const boost::filesystem::path& directory,
                  const std::function<bool(const boost::filesystem::directory_entry&)>& visit);

} // namespace quarnel
