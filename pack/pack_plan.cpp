/*
 * Decides which materials of the scanned mesh are packed, into which UDIM material and tile, and
 * which texture files that needs; it writes nothing. makePlan() runs a Planner once: choose()
 * sorts out the materials, group() gathers them into UDIM materials and into units that share a
 * tile, assignTiles() numbers the units, checkNames() may refuse, and describeTextures() lists the
 * files. Each step reads what earlier ones left in plan_, packed_ and units_, so the order is
 * fixed. A refusal is a text in the plan, not an exception.
 */
#include "pack/pack_plan.h"

#include "pack/mesh_lines.h"
#include "programs/file_system.h"
#include "programs/map_paths.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

namespace quarnel::pack {

namespace fs = std::filesystem;

namespace {

// A statement with each run of white space one space, for comparing.
std::string normalized(std::string_view statement)
{
    std::string text;
    Words words(statement);
    for (std::string_view word = words.next(); !word.empty(); word = words.next()) {
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

// A map statement of a material.
struct MapStatement {
    std::string key;
    std::string keyword;
    std::string before;
    std::string options; // normalized
    std::string file;    // with '/'
    std::string extension;
};

// Keeps the dot, and is empty when the last dot belongs to a folder: maps/wood.v2.png gives .png,
// maps.old/wood gives nothing.
std::string extensionOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash)
               ? std::string()
               : file.substr(dot);
}

// The map statements of `material` and, in `others`, its other statements
// normalized and sorted.
std::vector<MapStatement> mapsOf(const SourceMaterial& material, std::vector<std::string>* others)
{
    std::vector<MapStatement> maps;
    MapKeys keys;
    for (const std::string& statement : material.statements) {
        std::string_view before, file;
        Words words(statement);
        const std::string_view keyword = words.next();
        if (!isMapKeyword(keyword) || !splitMapStatement(statement, before, file)) {
            if (others)
                others->push_back(normalized(statement));
            continue;
        }
        MapStatement map;
        map.keyword = std::string(keyword);
        map.key = keys.next(keyword);
        map.before = std::string(before);
        map.options = normalized(before.substr(keyword.size()));
        map.file = paths::forwardSlashes(file);
        map.extension = extensionOf(map.file);
        maps.push_back(map);
    }
    if (others)
        std::sort(others->begin(), others->end());
    return maps;
}

const MapKind* kindOf(const UdimMaterial& group, const std::string& key)
{
    for (const MapKind& kind : group.maps)
        if (kind.key == key)
            return &kind;
    return nullptr;
}

// Whether a material of these statements and maps can join `group`: its
// other statements the same, and each map kind both have written alike.
bool fits(const UdimMaterial& group, const std::vector<std::string>& statements,
          const std::vector<MapStatement>& maps)
{
    if (statements != group.statements)
        return false;
    // A kind that only one side has is no obstacle: group() adds it to the group. Extensions must
    // agree, case aside, because a set has one extension for all its tiles.
    for (const MapStatement& map : maps)
        if (const MapKind* kind = kindOf(group, map.key))
            if (kind->options != map.options || lowered(kind->extension) != lowered(map.extension))
                return false;
    return true;
}

// "kd" for map_Kd, "bump_2" for a second bump.
std::string kindLabel(const std::string& key)
{
    std::string label = key.rfind("map_", 0) == 0 ? key.substr(4) : key;
    std::replace(label.begin(), label.end(), '#', '_');
    return label;
}

// A path with a root stands as it is; another is taken from the folder of the MTL file that
// defined the material.
std::string sourcePath(const SourceMaterial& material, const std::string& file)
{
    const fs::path path = paths::asPath(file);
    fs::path full = path.has_root_path() ? path : material.folder / path;
    return paths::pathText(full.make_preferred());
}

std::string udimText(int udim)
{
    return std::to_string(udim);
}

} // namespace

// Counts per lower-case keyword, so the result depends on earlier calls: map_Kd gives map_kd, a
// second map_KD gives map_kd#2. Use a fresh object for each material and feed it the map
// statements in order.
std::string MapKeys::next(std::string_view keyword)
{
    std::string key = lowered(keyword);
    const int nth = ++seen_[key];
    return nth > 1 ? key + "#" + std::to_string(nth) : key;
}

// `folder` must be empty or end in a separator, as none is added between the two.
std::string outputPath(const std::string& folder, const std::string& name)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', paths::kSeparator);
    return folder + path;
}

// Counts in rows of ten from 1001: 1001 gives {0, 0}, 1010 {9, 0}, 1011 {0, 1} and 1025 {4, 2}. It
// expects 1001 or more; 1000 would give {-1, 0}.
Tile tileOfUdim(int udim)
{
    return {(udim - 1001) % 10, (udim - 1001) / 10};
}

namespace {

// Good for one run(), which moves plan_ out. It keeps references to the input and the scan, so
// both must outlive it.
class Planner {
  public:
    explicit Planner(const PlanInput& input) : input_(input), scan_(*input.scan) {}
    Plan run();

  private:
    void choose();
    void group();
    bool assignTiles();
    void describeTextures();
    bool checkNames();

    const PlanInput& input_;
    const MeshScan& scan_;
    Plan plan_;
    std::vector<std::uint32_t> packed_; // in first use
    // The materials that share a tile: one unit each, in first use.
    std::vector<std::vector<std::uint32_t>> units_;
    std::vector<int> udimOfUnit_;
};

Plan Planner::run()
{
    // In outputOf, 0 means in no tile. groupOf is 0 for an unpacked material too, so it tells
    // something only where outputOf is not 0.
    plan_.outputOf.assign(scan_.materials.size(), 0);
    plan_.groupOf.assign(scan_.materials.size(), 0);
    choose();
    group();
    if (!assignTiles() || !checkNames())
        return std::move(plan_);
    describeTextures();
    return std::move(plan_);
}

// The materials packed, and those left as they are with why.
void Planner::choose()
{
    // Materials without faces are passed over: they get no tile and no entry in leftOut. The order
    // of first faces set here carries through groups, units and free tiles, so it decides the
    // numbering.
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 1; i < scan_.materials.size(); ++i)
        if (scan_.materials[i].faces)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return scan_.materials[a].firstFace < scan_.materials[b].firstFace;
    });
    for (std::uint32_t i : order) {
        const MaterialUse& use = scan_.materials[i];
        const SourceMaterial* source = input_.library->find(use.name);
        LeftOut left{use.name, "", use.faces, {}};
        if (!source)
            left.reason = "not in a material file";
        else if (mapsOf(*source, nullptr).empty())
            left.reason = "no maps";
        else if (use.facesWithCoordinates == 0)
            left.reason = "no texture coordinates";
        else if (use.wrappingFaces) {
            left.reason = "wrapping";
            left.faces = use.wrappingFaces;
            left.lines = use.wrappingLines;
            std::string lines;
            for (std::uint64_t line : use.wrappingLines)
                lines += (lines.empty() ? "" : ", ") + std::to_string(line);
            if (use.wrappingFaces > use.wrappingLines.size())
                lines += ", ...";
            plan_.warnings.push_back("material " + use.name + ": " +
                                     std::to_string(use.wrappingFaces) +
                                     (use.wrappingFaces == 1 ? " face has" : " faces have") +
                                     " texture coordinates outside 0..1 (" +
                                     (use.wrappingLines.size() == 1 ? "line " : "lines ") + lines +
                                     "): left as it is, in no tile");
        }
        if (left.reason.empty())
            packed_.push_back(i);
        else
            plan_.leftOut.push_back(left);
    }
}

// Puts each packed material into the first UDIM material it fits, and
// those whose maps are the same files into one unit, which takes one tile.
void Planner::group()
{
    // Keyed by UDIM material and files together: the same images under other options land in
    // another group, and so in another tile.
    std::map<std::pair<std::size_t, std::vector<std::string>>, std::size_t> unitOf;
    for (std::uint32_t i : packed_) {
        const SourceMaterial& source = *input_.library->find(scan_.materials[i].name);
        std::vector<std::string> statements;
        const std::vector<MapStatement> maps = mapsOf(source, &statements);
        // The first fit wins, and a group gains kinds as materials join, so what fits later
        // depends on the order of packed_.
        std::size_t g = 0;
        while (g < plan_.groups.size() && !fits(plan_.groups[g], statements, maps))
            ++g;
        if (g == plan_.groups.size()) {
            plan_.groups.emplace_back();
            plan_.groups[g].statements = statements;
            // Points into the library, which must outlive the plan and read no more files
            // meanwhile.
            plan_.groups[g].first = &source;
        }
        UdimMaterial& group = plan_.groups[g];
        for (const MapStatement& map : maps)
            if (!kindOf(group, map.key))
                group.maps.push_back(
                    {map.key, map.keyword, map.before, map.options, map.extension, ""});
        plan_.groupOf[i] = g;
        std::vector<std::string> files{std::to_string(g)};
        for (const MapStatement& map : maps) {
            std::error_code error;
            // Made absolute and normalized as text, so tex/../wood.png and wood.png count as one
            // file; symbolic links are not followed.
            const fs::path full = fs::absolute(paths::asPath(sourcePath(source, map.file)), error);
            files.push_back(map.key + "=" + paths::pathText(full.lexically_normal(), true));
        }
        const auto [at, fresh] = unitOf.emplace(std::make_pair(g, files), units_.size());
        if (fresh)
            units_.emplace_back();
        units_[at->second].push_back(i);
    }
    // Names wait until all groups exist, since the suffix depends on their count: one group is
    // named scene, two are scene_1 and scene_2.
    const std::size_t count = plan_.groups.size();
    for (std::size_t g = 0; g < count; ++g) {
        UdimMaterial& group = plan_.groups[g];
        group.name =
            count == 1 ? input_.materialName : input_.materialName + "_" + std::to_string(g + 1);
        std::set<std::string> bases;
        for (MapKind& kind : group.maps) {
            kind.base = group.name + "_" + kindLabel(kind.key);
            // Two keys can give one label: map_bump and bump both give bump, so the second base
            // becomes scene_bump_ and the two sets keep separate files.
            while (!bases.insert(lowered(kind.base)).second)
                kind.base += "_";
        }
    }
}

// The tiles asked for, then the next free ones in first use.
bool Planner::assignTiles()
{
    udimOfUnit_.assign(units_.size(), 0);
    std::map<std::string, std::size_t> unitOfName;
    for (std::size_t u = 0; u < units_.size(); ++u)
        for (std::uint32_t i : units_[u])
            unitOfName[scan_.materials[i].name] = u;
    std::map<int, std::string> askedBy; // udim -> material
    for (const TileRequest& request : input_.requests) {
        const auto unit = unitOfName.find(request.material);
        if (unit == unitOfName.end()) {
            const auto left =
                std::find_if(plan_.leftOut.begin(), plan_.leftOut.end(),
                             [&](const LeftOut& out) { return out.material == request.material; });
            if (left == plan_.leftOut.end()) {
                plan_.refusal = "--tile " + request.material + "=" + udimText(request.udim) +
                                ": the mesh's faces use no material " + request.material;
                return false;
            }
            plan_.warnings.push_back("--tile " + request.material + "=" + udimText(request.udim) +
                                     ": material " + request.material + " is left as it is (" +
                                     left->reason + ")");
            continue;
        }
        // The unit's tile, shared by its materials: asking twice for the same tile is fine, while
        // two materials of one unit asking for different tiles are refused.
        int& udim = udimOfUnit_[unit->second];
        if (udim && udim != request.udim) {
            plan_.refusal = "material " + request.material + " is asked for tiles " +
                            udimText(udim) + " and " + udimText(request.udim);
            return false;
        }
        const auto [at, fresh] = askedBy.emplace(request.udim, request.material);
        // Two materials may ask for one tile only when they are in the same unit, that is, use the
        // same files.
        if (!fresh && unitOfName[at->second] != unit->second) {
            plan_.refusal = "materials " + at->second + " and " + request.material +
                            " are both asked for tile " + udimText(request.udim);
            return false;
        }
        udim = request.udim;
    }
    // The requests are all known by now, so a unit without one never takes a tile asked for. With
    // start 1001, and 1002 asked for by the second of three units, the others get 1001 and 1003.
    int next = input_.start;
    for (int& udim : udimOfUnit_) {
        if (udim)
            continue;
        while (askedBy.count(next))
            ++next;
        udim = next++;
    }
    for (std::size_t u = 0; u < units_.size(); ++u) {
        PackedTile tile;
        tile.udim = udimOfUnit_[u];
        tile.tile = tileOfUdim(tile.udim);
        tile.group = plan_.groupOf[units_[u].front()];
        tile.materials = units_[u];
        for (std::uint32_t i : units_[u]) {
            tile.faces += scan_.materials[i].faces;
            // One more than the tile's index, as 0 stands for none: the first tile's materials get
            // 1.
            plan_.outputOf[i] = static_cast<std::uint32_t>(plan_.tiles.size() + 1);
        }
        plan_.groups[tile.group].tiles.push_back(plan_.tiles.size());
        plan_.tiles.push_back(tile);
    }
    // Only these lists of indices are sorted; plan_.tiles itself stays in unit order, since
    // outputOf points into it by position.
    for (UdimMaterial& group : plan_.groups)
        std::sort(group.tiles.begin(), group.tiles.end(), [&](std::size_t a, std::size_t b) {
            return plan_.tiles[a].udim < plan_.tiles[b].udim;
        });
    return true;
}

// A UDIM material may not take the name of a material left as it is.
bool Planner::checkNames()
{
    // Otherwise the written MTL would define that name twice. The comparison is exact, case
    // included.
    for (const UdimMaterial& group : plan_.groups)
        for (const LeftOut& left : plan_.leftOut)
            if (group.name == left.material) {
                plan_.refusal = "the UDIM material " + group.name +
                                " would have the name of material " + left.material +
                                ", which is left as it is (see --material)";
                return false;
            }
    return true;
}

// Each tile's file of each map kind: its material's own, or none.
void Planner::describeTextures()
{
    for (PackedTile& tile : plan_.tiles) {
        const UdimMaterial& group = plan_.groups[tile.group];
        // The first material stands for the tile, as the others in its unit have the same map keys
        // and files.
        const SourceMaterial& source =
            *input_.library->find(scan_.materials[tile.materials.front()].name);
        const std::vector<MapStatement> maps = mapsOf(source, nullptr);
        for (const MapKind& kind : group.maps) {
            const auto map = std::find_if(maps.begin(), maps.end(),
                                          [&](const MapStatement& m) { return m.key == kind.key; });
            if (map == maps.end()) {
                plan_.warnings.push_back("UDIM material " + group.name + ": tile " +
                                         udimText(tile.udim) + " (material " + source.name +
                                         ") has no " + kind.keyword +
                                         ": that tile has no file of its set");
                continue;
            }
            // The name takes the set's extension, not the map's: wood.PNG in a set of .png files
            // is named with .png, as the MTL's set name says.
            tile.textures.push_back(
                {map->keyword, "textures/" + kind.base + "." + udimText(tile.udim) + kind.extension,
                 sourcePath(source, map->file)});
        }
    }
}

} // namespace

// Look at the plan's refusal before using the rest: a refused plan comes back partly filled, with
// no textures listed.
Plan makePlan(const PlanInput& input)
{
    return Planner(input).run();
}

} // namespace quarnel::pack
