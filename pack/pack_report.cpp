/*
 * Tells the outcome of a run from one PackRecord in two forms, a JSON object and plain lines. The
 * manifest goes through writeList for its outputs, UDIM materials and left-out materials, and
 * through writeTile for the tiles nested in each group. Names are reached by index: a group's
 * tiles index the plan's tiles, whose materials index the scan's, so the record needs its scan
 * whenever its plan has tiles. A run that ended early has no plan, and the lists drawn from it are
 * then empty.
 */
#include "pack/pack_report.h"

#include "programs/json_text.h"

namespace quarnel::pack {

using programs::jsonString;

namespace {

// Puts each element on its own line, with the comma before every element but the first, so none
// trails. `indent` needs at least two characters, since closing a non-empty list takes substr(2)
// of it.
template <typename List, typename Write>
void writeList(std::ostream& out, const List& list, const char* indent, Write write)
{
    out << "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out << (i ? ",\n" : "\n") << indent;
        write(list[i]);
    }
    // The bracket closes one level further out than the elements: an indent of four spaces gives
    // two before "]". An empty list stays "[]" on one line.
    out << (list.empty() ? "]" : std::string("\n") + std::string(indent).substr(2) + "]");
}

void writeTile(std::ostream& out, const PackRecord& record, const PackedTile& tile)
{
    out << "{\"udim\": " << tile.udim << ", \"u\": " << tile.tile.u << ", \"v\": " << tile.tile.v
        << ", \"faces\": " << tile.faces << ", \"materials\": [";
    for (std::size_t i = 0; i < tile.materials.size(); ++i) {
        const MaterialUse& use = record.scan->materials[tile.materials[i]];
        out << (i ? ", " : "") << "{\"name\": " << jsonString(use.name)
            << ", \"faces\": " << use.faces << "}";
    }
    out << "], \"textures\": [";
    for (std::size_t i = 0; i < tile.textures.size(); ++i) {
        const TextureFile& texture = tile.textures[i];
        out << (i ? ", " : "") << "{\"statement\": " << jsonString(texture.keyword)
            << ", \"file\": " << jsonString(texture.name)
            << ", \"path\": " << jsonString(outputPath(record.folder, texture.name))
            << ", \"source\": " << jsonString(texture.source) << "}";
    }
    out << "]}";
}

} // namespace

void writeManifest(std::ostream& out, const PackRecord& record)
{
    // Nothing below opens the object closed at the end of this function, so its brace has to come
    // from here.
    programs::writeManifestStart(out, record.mesh, record.folder);
    out << "  \"textures\": " << jsonString(record.textures) << ",\n"
        << "  \"written\": " << (record.written ? "true" : "false") << ",\n"
        << "  \"outputs\": ";
    writeList(out, record.outputs, "    ", [&](const PackRecord::Output& output) {
        out << "{\"name\": " << jsonString(output.name) << ", \"path\": " << jsonString(output.path)
            << ", \"bytes\": " << output.bytes;
        if (!output.how.empty())
            out << ", \"how\": " << jsonString(output.how);
        out << "}";
    });
    out << ",\n  \"udim_materials\": ";
    // An empty vector that lives on, so that both arms of the choice below are references to the
    // same type and the plan's groups are not copied.
    static const std::vector<UdimMaterial> kNone;
    // A refused plan counts as none for the groups, while its left-out materials are still told
    // below.
    const Plan* plan = record.plan && record.plan->refusal.empty() ? record.plan : nullptr;
    writeList(out, plan ? plan->groups : kNone, "    ", [&](const UdimMaterial& group) {
        out << "{\"name\": " << jsonString(group.name) << ", \"tiles\": [";
        for (std::size_t i = 0; i < group.tiles.size(); ++i) {
            out << (i ? ",\n      " : "\n      ");
            writeTile(out, record, plan->tiles[group.tiles[i]]);
        }
        out << (group.tiles.empty() ? "]}" : "\n    ]}");
    });
    out << ",\n  \"left_out\": ";
    static const std::vector<LeftOut> kNoneLeft;
    writeList(out, record.plan ? record.plan->leftOut : kNoneLeft, "    ",
              [&](const LeftOut& left) {
                  out << "{\"material\": " << jsonString(left.material)
                      << ", \"reason\": " << jsonString(left.reason)
                      << ", \"faces\": " << left.faces << ", \"lines\": [";
                  for (std::size_t i = 0; i < left.lines.size(); ++i)
                      out << (i ? ", " : "") << left.lines[i];
                  out << "]}";
              });
    out << ",\n  \"warnings\": " << programs::jsonStrings(record.warnings)
        << ",\n  \"failure\": " << programs::jsonFailure(record.failure, record.failureKind)
        << "\n}\n";
}

// A group's line reads "UDIM material rock: 1001 a+b 1002 c" when its first tile holds two
// materials and its second one.
void writeLines(std::ostream& out, const PackRecord& record)
{
    for (const PackRecord::Output& output : record.outputs)
        out << output.path << " (" << output.bytes << " bytes"
            << (output.how.empty() ? "" : ", " + output.how) << ")\n";
    if (!record.plan)
        return;
    for (const UdimMaterial& group : record.plan->groups) {
        out << "UDIM material " << group.name << ":";
        for (std::size_t i : group.tiles) {
            const PackedTile& tile = record.plan->tiles[i];
            out << " " << tile.udim << " ";
            for (std::size_t m = 0; m < tile.materials.size(); ++m)
                out << (m ? "+" : "") << record.scan->materials[tile.materials[m]].name;
        }
        out << "\n";
    }
    for (const LeftOut& left : record.plan->leftOut)
        out << "left as it is: material " << left.material << " (" << left.reason << ")\n";
}

} // namespace quarnel::pack
