#include "programs/map_paths.h"

#include "programs/file_system.h"

#include <cctype>
#include <system_error>

namespace quarnel::paths {

namespace fs = std::filesystem;

namespace {

// The folder as the system finds it: absolute, with its links resolved (as
// far as it exists), so that a path relative to it says where the files are
// (a ".." from a linked folder leads out of the link's target).
fs::path absoluteFolder(const fs::path& folder)
{
    std::error_code error;
    fs::path full = fs::absolute(folder.empty() ? fs::path(".") : folder, error).lexically_normal();
    if (!full.has_filename() && full.has_parent_path() && full != full.root_path())
        full = full.parent_path(); // "a/b/" as "a/b"
    const fs::path resolved = fs::weakly_canonical(full, error);
    return error ? full : resolved;
}

} // namespace

std::string forwardSlashes(std::string_view file)
{
    std::string path(file);
    for (std::size_t at = findCharacter(path, "\\"); at != std::string::npos;
         at = findCharacter(path, "\\"))
        path[at] = '/';
    return path;
}

bool isAbsoluteAnywhere(const std::string& file)
{
    const bool drive = file.size() >= 3 && std::isalpha(static_cast<unsigned char>(file[0])) &&
                       file[1] == ':' && file[2] == '/';
    return drive || (!file.empty() && file[0] == '/') || asPath(file).has_root_path();
}

std::string relocatedMap(const std::string& file, const fs::path& folder, const fs::path& outFolder)
{
    const fs::path path = asPath(file);
    if (isAbsoluteAnywhere(file))
        return file;
    const fs::path full = (absoluteFolder(folder) / path).lexically_normal();
    const fs::path relative = full.lexically_relative(absoluteFolder(outFolder));
    return pathText(relative.empty() ? full : relative, true);
}

} // namespace quarnel::paths
