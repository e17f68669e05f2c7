/*
 * Gathers the materials of the mesh's MTL files into one table, looked up by name. read() resolves
 * each name and hands each regular file it finds to readFile(), which cuts it into newmtl blocks
 * and keeps their statements as text. The files share one set of names, so the order of `names`
 * matters: a later block replaces an earlier one.
 */
#include "pack/mtl_reading.h"

#include "obj/lines.h"
#include "programs/file_system.h"
#include "programs/map_paths.h"
#include "tiles/tile_files.h"

#include <cstdio>
#include <memory>
#include <system_error>

namespace quarnel::pack {

namespace fs = std::filesystem;

void MaterialLibrary::read(const fs::path& meshFolder, const std::vector<std::string>& names,
                           std::vector<std::string>& warnings)
{
    for (const std::string& name : names) {
        const fs::path path = meshFolder / paths::asPath(paths::forwardSlashes(name));
        std::error_code error;
        if (!fs::is_regular_file(path, error)) {
            warnings.push_back("the material file " + paths::pathText(path, true) +
                               " is missing: its materials are left as they are");
            continue;
        }
        readFile(path, warnings);
    }
}

void MaterialLibrary::readFile(const fs::path& path, std::vector<std::string>& warnings)
{
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Close> file(tiles::openRegularFile(paths::pathText(path)));
    files_.push_back(path);
    // Null until the first newmtl, so statements before it are dropped.
    SourceMaterial* current = nullptr;
    const bool read =
        file && obj::forEachStatement(file.get(), [&](std::string_view statement) {
            obj::Words words(statement);
            const std::string_view keyword = words.next();
            if (keyword == "newmtl") {
                const std::string name(obj::trimmed(statement.substr(words.position())));
                // The map holds an index, not a pointer, since materials_ moves its elements when
                // it grows; `current` is set again after each push_back.
                const auto [at, fresh] = byName_.emplace(name, materials_.size());
                if (fresh)
                    materials_.push_back({name, {}, path.parent_path()});
                // A material named twice: the later statements replace the earlier.
                current = &materials_[at->second];
                current->statements.clear();
                // The folder follows the later block, or its relative map paths would be sought
                // beside the earlier file.
                current->folder = path.parent_path();
            } else if (current && !statement.empty() && statement[0] != '#') {
                current->statements.emplace_back(statement);
            }
        });
    if (!read)
        warnings.push_back("the material file " + paths::pathText(path, true) +
                           " cannot be read: its materials are left as they are");
}

// Null for an unknown name. The pointer goes into materials_, so another read() can leave it
// dangling.
const SourceMaterial* MaterialLibrary::find(const std::string& name) const
{
    const auto at = byName_.find(name);
    return at == byName_.end() ? nullptr : &materials_[at->second];
}

} // namespace quarnel::pack
