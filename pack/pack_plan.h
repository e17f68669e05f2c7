// What quarnel-pack makes of a mesh once its first pass has read it: which
// materials are packed and into which tile, which UDIM material each goes
// into, the texture files of each tile, and what is left as it is and why.
#pragma once

#include "pack/mesh_scan.h"
#include "pack/mtl_reading.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::pack {

struct Tile {
    int u = 0;
    int v = 0;
};

// The keys of one material's map statements, told their keywords in order:
// the keyword in lower case, with "#2", "#3" from its second statement on
// ("map_kd", "map_kd#2"), so that two materials' maps pair by kind.
class MapKeys {
  public:
    std::string next(std::string_view keyword);

  private:
    std::map<std::string, int> seen_;
};

// A map kind of a UDIM material: one map statement of its materials.
struct MapKind {
    std::string key;     // MapKeys's
    std::string keyword; // as the first material with it writes it
    std::string before;  // keyword and options, as the first material with it writes them
    std::string options;
    std::string extension; // ".png", as the first material writes it
    std::string base;      // the set's file name before ".<UDIM>"
};

// The packed materials that agree in every statement but their maps' files.
struct UdimMaterial {
    std::string name;
    std::vector<std::string> statements; // the non-map statements, normalized and sorted
    std::vector<MapKind> maps;
    const SourceMaterial* first = nullptr;
    std::vector<std::size_t> tiles; // into Plan::tiles
};

// A texture file of a tile: a map kind's file of the set.
struct TextureFile {
    std::string keyword; // as the material writes it
    std::string name;    // relative to the output folder, with '/'
    std::string source;  // the material's own file, as a path of the system
};

// The path of the output `name` (relative, with '/') in `folder` (a prefix),
// with the system's separators.
std::string outputPath(const std::string& folder, const std::string& name);

struct PackedTile {
    int udim = 0;
    Tile tile;
    std::size_t group = 0;
    std::vector<std::uint32_t> materials; // scan indices, in first use
    std::uint64_t faces = 0;
    std::vector<TextureFile> textures;
};

struct LeftOut {
    std::string material;
    std::string reason; // "wrapping", "no maps", "no texture coordinates", "not in a material file"
    std::uint64_t faces = 0;
    std::vector<std::uint64_t> lines; // for wrapping: the first such faces' lines
};

// A tile asked for a material on the command line.
struct TileRequest {
    std::string material;
    int udim = 0;
};

struct PlanInput {
    const MeshScan* scan = nullptr;
    const MaterialLibrary* library = nullptr;
    std::string materialName; // the UDIM material's name, tokens resolved
    std::vector<TileRequest> requests;
    int start = 1001;
};

struct Plan {
    // For each scan material: 0 left as it is, else 1 + its index in tiles.
    std::vector<std::uint32_t> outputOf;
    std::vector<std::size_t> groupOf; // for the packed
    std::vector<UdimMaterial> groups;
    std::vector<PackedTile> tiles; // in the order of their first use
    std::vector<LeftOut> leftOut;  // in the order of their first use
    std::vector<std::string> warnings;
    std::string refusal; // why the command line cannot be followed; empty when it can
};

Plan makePlan(const PlanInput& input);

// The tile of UDIM number `udim` (1001 and on).
Tile tileOfUdim(int udim);

} // namespace quarnel::pack
