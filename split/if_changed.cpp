/*
 * Decides whether a split can be skipped, by holding an earlier manifest against what the present
 * run would write. currentTiles goes from the cheap checks to the costly ones: the file and its
 * schema, then the run's outcome, folder, naming and mesh identity, and last each tile through
 * presentTile, which looks at the disk. Values are compared as JSON text, so their formatting has
 * to stay that of writeManifest. The first mismatch ends the check with none, and the caller then
 * splits the mesh.
 */
#include "split/if_changed.h"

#include "programs/json_reader.h"
#include "programs/json_text.h"
#include "programs/paths.h"
#include "tiles/coordinates.h"

#include <fstream>
#include <iterator>

namespace quarnel::split {

using programs::JsonValue;
using programs::readJson;

namespace {

using Kind = JsonValue::Kind;

// Whether `value` is a scalar written as `text` (a string with its quotes).
bool writtenAs(const JsonValue* value, const std::string& text)
{
    // A missing field arrives as null and simply does not match, so results of find() can be
    // passed in unchecked.
    return value && value->items.empty() && value->members.empty() && value->text == text;
}

// writeManifest writes null when it had no identity; that is no object, so such a manifest never
// matches.
bool sameIdentity(const JsonValue* given, const MeshIdentity& identity)
{
    return given && given->kind == Kind::object &&
           writtenAs(given->find("bytes"), std::to_string(identity.bytes)) &&
           writtenAs(given->find("modified"), programs::jsonString(identity.modified)) &&
           writtenAs(given->find("fingerprint"), programs::jsonString(identity.fingerprint));
}

// The tile `given` names, when it is one of these names, written, and
// there in the folder at its size.
std::optional<TileEntry> presentTile(const JsonValue& given, const SplitRecord& record,
                                     const programs::TileNames& names)
{
    const JsonValue* u = given.find("u");
    const JsonValue* v = given.find("v");
    const JsonValue* bytes = given.find("bytes");
    if (!u || !v || !bytes || u->kind != Kind::number || v->kind != Kind::number ||
        bytes->kind != Kind::number || !writtenAs(given.find("written"), "true"))
        return std::nullopt;
    TileEntry entry;
    // A number out of range or without digits makes these conversions throw, which counts as not
    // current rather than as an error.
    try {
        entry.tile = {std::stoi(u->text), std::stoi(v->text)};
        entry.bytes = std::stoull(bytes->text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The range is tested first, so the naming is asked only about tiles that can exist.
    if (entry.tile.u < 0 || entry.tile.v < 0 || entry.tile.u >= tiles::kTilesPerAxis ||
        entry.tile.v >= tiles::kTilesPerAxis ||
        !names.whyUnnamed(entry.tile.u, entry.tile.v).empty())
        return std::nullopt;
    // Name and path come from the present naming and folder; the manifest's own name is only
    // compared with them, and its path is not used.
    entry.name = names(entry.tile.u, entry.tile.v);
    entry.path = record.folder + entry.name;
    // Set so that the manifest of a skipped run lists the tile as written and can itself serve a
    // later --if-changed.
    entry.written = true;
    if (!writtenAs(given.find("name"), programs::jsonString(entry.name)) ||
        paths::fileSize(entry.path) != static_cast<std::int64_t>(entry.bytes))
        return std::nullopt;
    return entry;
}

} // namespace

std::optional<std::vector<TileEntry>> currentTiles(const std::string& manifestPath,
                                                   const SplitRecord& record,
                                                   const programs::TileNames& names,
                                                   const MeshIdentity& identity, std::string& why)
{
    // Stays empty for an ordinary mismatch, as the caller warns whenever it holds text.
    why.clear();
    std::ifstream file(manifestPath, std::ios::binary);
    if (!file)
        return std::nullopt; // no earlier run: nothing to say
    // The extra parentheses keep this from being parsed as the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::optional<JsonValue> manifest = readJson(text);
    if (!manifest || manifest->kind != Kind::object ||
        !writtenAs(manifest->find("schema"), std::to_string(programs::kManifestSchema))) {
        why = manifestPath + " is no manifest of quarnel-split";
        return std::nullopt;
    }
    if (!writtenAs(manifest->find("failure"), "null") ||
        !writtenAs(manifest->find("dry_run"), "false"))
        return std::nullopt; // not a whole split: the tiles may be of anything
    if (!writtenAs(manifest->find("out"), programs::jsonString(record.folder)) ||
        !writtenAs(manifest->find("names"), programs::jsonString(record.names)) ||
        !sameIdentity(manifest->find("mesh_identity"), identity))
        return std::nullopt;
    const JsonValue* given = manifest->find("tiles");
    if (!given || given->kind != Kind::array)
        return std::nullopt;
    std::vector<TileEntry> entries;
    // One tile that fails refuses the whole list, while an empty array gives an empty list, which
    // is not the same as none.
    for (const JsonValue& tile : given->items) {
        std::optional<TileEntry> entry = presentTile(tile, record, names);
        if (!entry)
            return std::nullopt;
        entries.push_back(*entry);
    }
    return entries;
}

} // namespace quarnel::split
