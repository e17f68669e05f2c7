// The mesh's materials (its MTL files) and the materials an unpack writes:
// a copy of a mesh material for each tile, its maps resolved for that tile
// and their paths made to resolve from the output folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::unpack {

struct Tile {
    int u = 0;
    int v = 0;
};

// A material of the mesh's MTL files: its statements as they stand (line
// ends dropped), and the folder its map paths are relative to.
struct SourceMaterial {
    std::string name;
    std::vector<std::string> statements;
    std::filesystem::path folder;
    // Statements whose map names one tile (tex.1001.png) and are taken as
    // the whole set, since the other tiles' files are beside it.
    std::vector<bool> takenAsSet;
};

class MaterialLibrary {
  public:
    // Reads the MTL files the mesh's mtllib lines name (`names`, relative to
    // `meshFolder`); a missing or unreadable one is a warning.
    void read(const std::filesystem::path& meshFolder, const std::vector<std::string>& names,
              std::vector<std::string>& warnings);

    SourceMaterial* find(const std::string& name);
    const std::vector<std::filesystem::path>& files() const { return files_; }

  private:
    void readFile(const std::filesystem::path& path);

    std::vector<SourceMaterial> materials_;
    std::map<std::string, std::size_t> byName_;
    std::vector<std::filesystem::path> files_;
};

// Whether `material` is a UDIM material: a map of it names a tile token
// (<UDIM>, <UVTILE>, in any case) or one tile's number (tex.1001.png) with
// another tile's file beside it.
bool namesUdimSet(const SourceMaterial& material);

// Decides, for each map of `material` that names a concrete tile instead of
// a token, whether it stands for the set: when the files of every tile in
// `tiles` are there beside it (said in `notes`); else it is kept, with a
// warning that every tile will show that one image.
void decideConcreteMaps(SourceMaterial& material, const std::vector<Tile>& tiles,
                        std::vector<std::string>& notes, std::vector<std::string>& warnings);

// Appends to `out` the material `name`: the statements of `source` (none when
// it is null), map names resolved for `tile` (none: kept as they are) and
// every map path rewritten to resolve from `outFolder`, with '/'.
void writeMaterial(std::string& out, const std::string& name, const SourceMaterial* source,
                   const std::optional<Tile>& tile, const std::filesystem::path& outFolder,
                   std::vector<std::string>& warnings);

// Where in `file` (a map path) a concrete tile number stands: four digits
// from 1001 to 1100 between separators ('.', '_', '-') of its file name;
// npos when none.
std::size_t concreteTileNumber(std::string_view file);

} // namespace quarnel::unpack
