// The mesh's MTL files as quarnel-pack reads them: each material's
// statements as they stand, and the parts of a map statement.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::pack {

// A material of the mesh's MTL files: its statements (line ends dropped)
// and the folder its map paths are relative to.
struct SourceMaterial {
    std::string name;
    std::vector<std::string> statements;
    std::filesystem::path folder;
};

class MaterialLibrary {
  public:
    // Reads the MTL files the mesh's mtllib lines name (`names`, relative to
    // `meshFolder`); a missing one is a warning.
    void read(const std::filesystem::path& meshFolder, const std::vector<std::string>& names,
              std::vector<std::string>& warnings);
    const SourceMaterial* find(const std::string& name) const;
    const std::vector<std::filesystem::path>& files() const { return files_; }

  private:
    void readFile(const std::filesystem::path& path);

    std::vector<SourceMaterial> materials_;
    std::map<std::string, std::size_t> byName_;
    std::vector<std::filesystem::path> files_;
};

// Whether a statement keyword names a map file (map_*, bump, disp, decal,
// refl, norm), in any case.
bool isMapKeyword(std::string_view keyword);

// Splits a map statement into what comes before its file name (keyword and
// options, as written) and the file name; false when it names no file.
bool splitMapStatement(std::string_view statement, std::string_view& before,
                       std::string_view& file);

// A map path as it stands in an MTL with '/' for every separator.
std::string forwardSlashes(std::string_view file);

// The path of map `file` (relative to `folder`, or absolute) as seen from
// `outFolder`, with '/'.
std::string relocated(const std::string& file, const std::filesystem::path& folder,
                      const std::filesystem::path& outFolder);

} // namespace quarnel::pack
