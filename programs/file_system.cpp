/*
 * Works out where a program's outputs go and which folders of a path are missing, and takes empty
 * folders away again. The missing ones must be listed before they are made.
 */
#include "programs/file_system.h"

#include <system_error>

namespace quarnel::paths {

namespace fs = std::filesystem;

std::string outputFolder(const std::string& mesh, const std::string& out, std::string_view suffix)
{
    std::string folder = out;
    if (folder.empty()) {
        const fs::path path = asPath(mesh);
        folder = pathText(path.parent_path() / asPath(pathText(path.stem()) + std::string(suffix)));
    }
    // Among whole characters: in code page 932 a name can end in a 0x5C byte.
    return folderPrefix(folder);
}

std::vector<fs::path> missingFolders(const std::string& folder)
{
    std::vector<fs::path> missing;
    fs::path path = asPath(folder);
    if (!path.has_filename())
        path = path.parent_path(); // "a/b/" as "a/b"
    std::error_code error;
    // Climbs until a folder exists; a relative path ends empty, a root is its own parent. With
    // only "a" there, "a/b/c" gives "a/b/c", then "a/b".
    for (; !path.empty() && !fs::exists(path, error) && path != path.parent_path();
         path = path.parent_path())
        missing.push_back(path);
    return missing;
}

void removeEmptyFolders(const std::vector<fs::path>& folders)
{
    std::error_code error;
    // A folder that still holds something keeps its parents from being empty, so the first failure
    // ends the removal.
    for (const fs::path& folder : folders)
        if (!fs::remove(folder, error))
            return;
}

} // namespace quarnel::paths
