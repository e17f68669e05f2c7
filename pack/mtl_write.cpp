/*
 * Builds the text of the packed mesh's MTL as one string. packedMaterials() first emits the plan's
 * UDIM materials, then each scanned material that has no tile, taking the statements from the
 * library and changing just the file part of their map statements. It needs a plan that was not
 * refused, as the group names and the bases of the sets come from there.
 */
#include "pack/mtl_write.h"

#include "pack/mesh_lines.h"
#include "programs/map_paths.h"

#include <algorithm>

namespace quarnel::pack {

namespace {

// describeTextures() builds the same name with a tile's number in place of the token, such as
// textures/scene_kd.1001.png, so the two must change together.
std::string setName(const MapKind& kind)
{
    return "textures/" + kind.base + ".<UDIM>" + kind.extension;
}

// The UDIM material: its first material's statements in their order, each
// map naming the set, then the map kinds only its other materials have.
void writeUdimMaterial(std::string& out, const UdimMaterial& group)
{
    out += "newmtl " + group.name + "\n";
    MapKeys keys;
    std::vector<std::string> written;
    for (const std::string& statement : group.first->statements) {
        std::string_view before, file;
        Words words(statement);
        const std::string_view keyword = words.next();
        if (!isMapKeyword(keyword) || !splitMapStatement(statement, before, file)) {
            out += statement + "\n";
            continue;
        }
        // Keys are counted only for statements that pass the test above, the same one mapsOf()
        // makes, so they come out as in the plan. The planner put each map of the first material
        // into group.maps, so the search finds it.
        const std::string key = keys.next(keyword);
        const auto kind = std::find_if(group.maps.begin(), group.maps.end(),
                                       [&](const MapKind& k) { return k.key == key; });
        out += std::string(before) + setName(*kind) + "\n";
        written.push_back(key);
    }
    // A kind the first material lacks came from a later one that joined, and `before` is that
    // material's text.
    for (const MapKind& kind : group.maps)
        if (std::find(written.begin(), written.end(), kind.key) == written.end())
            out += kind.before + setName(kind) + "\n";
}

// A material left as it is, its map paths seen from `outFolder`.
void writeLeftMaterial(std::string& out, const SourceMaterial& material,
                       const std::filesystem::path& outFolder)
{
    out += "newmtl " + material.name + "\n";
    for (const std::string& statement : material.statements) {
        std::string_view before, file;
        Words words(statement);
        if (!isMapKeyword(words.next()) || !splitMapStatement(statement, before, file)) {
            out += statement + "\n";
            continue;
        }
        out += std::string(before) +
               paths::relocatedMap(paths::forwardSlashes(file), material.folder, outFolder) + "\n";
    }
}

} // namespace

std::string packedMaterials(const MeshScan& scan, const Plan& plan, const MaterialLibrary& library,
                            const std::filesystem::path& outFolder, const std::string& meshName,
                            std::vector<std::string>& warnings)
{
    std::string text = "# materials of " + meshName + ", packed into UDIM tiles\n";
    for (const UdimMaterial& group : plan.groups) {
        text += "\n";
        writeUdimMaterial(text, group);
    }
    // outputOf is 0 for a material in no tile, with or without faces; entry 0 of the list is
    // skipped here as in the planner's choose().
    for (std::uint32_t i = 1; i < scan.materials.size(); ++i) {
        if (plan.outputOf[i])
            continue;
        const std::string& name = scan.materials[i].name;
        text += "\n";
        if (const SourceMaterial* material = library.find(name)) {
            writeLeftMaterial(text, *material, outFolder);
        } else {
            warnings.push_back("material " + name +
                               " is in no material file of the mesh: written with no statements");
            text += "newmtl " + name + "\n";
        }
    }
    return text;
}

} // namespace quarnel::pack
