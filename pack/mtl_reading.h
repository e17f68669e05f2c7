// The mesh's MTL files as quarnel-pack reads them, statement by statement
// through the programs' one MTL reader (obj/mtl_statements.h): each
// material's statements as they stand.
#pragma once

#include "obj/mtl_statements.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quarnel::pack {

using obj::isMapKeyword;
using obj::lowered;
using obj::splitMapStatement;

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
    void readFile(const std::filesystem::path& path, std::vector<std::string>& warnings);

    std::vector<SourceMaterial> materials_;
    std::map<std::string, std::size_t> byName_;
    std::vector<std::filesystem::path> files_;
};

} // namespace quarnel::pack
