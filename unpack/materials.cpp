/*
 * Reads MTL files into materials held as lists of statements, and writes a material back out for a
 * tile with its map paths resolved for that tile. MaterialLibrary fills the list and hands out
 * pointers into it; namesUdimSet and decideConcreteMaps then look on disk beside a map for other
 * tiles' files. The decision travels to writeMaterial in takenAsSet, which runs parallel to
 * statements by index. The order therefore matters: read everything, decide, then write, since
 * each MTL file read resets the decisions.
 */
#include "unpack/materials.h"

#include "obj/lines.h"
#include "obj/mtl_statements.h"
#include "programs/file_system.h"
#include "programs/map_paths.h"
#include "tiles/tile_files.h"
#include "tiles/tile_split.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>

namespace quarnel::unpack {

namespace fs = std::filesystem;

namespace {

// Where `token` (upper case) stands in `text` from `from`, in any case; npos
// when nowhere.
std::size_t findToken(std::string_view text, std::string_view token, std::size_t from = 0)
{
    // Only the character of `text` is upper-cased, so a token passed in lower case would match
    // nothing. The cast keeps toupper defined for bytes above 127, which a UTF-8 path may hold.
    const auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    };
    const auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                token.begin(), token.end(), same);
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

// `text` with `token` replaced by `by` wherever it stands, in any case.
std::string replaceToken(std::string text, std::string_view token, const std::string& by)
{
    // The search resumes after the inserted text, so a `by` that itself holds the token is not
    // replaced again and the loop ends. With an empty `by`, "a<UDIM>b" becomes "ab" and the search
    // goes on from 'b'.
    for (std::size_t at = findToken(text, token); at != std::string::npos;
         at = findToken(text, token, at + by.size()))
        text.replace(at, token.size(), by);
    return text;
}

bool namesToken(std::string_view file)
{
    return findToken(file, "<UDIM>") != std::string_view::npos ||
           findToken(file, "<UVTILE>") != std::string_view::npos;
}

bool isRegularFile(const fs::path& path)
{
    // The error_code overload does not throw for a path that cannot be examined: such a path
    // counts as no file.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string tileNumberText(const Tile& tile)
{
    // Empty text stands for a tile with no UDIM number, and callers test for it. The check of v is
    // needed besides the optional, as a number alone is not taken to mean that v is 0 or more.
    const std::optional<int> number = tiles::tileNumber(tile.u, tile.v);
    return number && tile.v >= 0 ? std::to_string(*number) : std::string();
}

// Warns where the map `path` a tile's material resolved to is not there,
// as a map that names one tile warns where the set lacks a file.
void warnIfMissing(const std::string& path, const SourceMaterial& source, const std::string& name,
                   std::vector<std::string>& warnings)
{
    if (paths::isAbsoluteAnywhere(path) && !paths::asPath(path).has_root_path())
        return; // the other platform's path: not to be looked for here
    // `path` is not yet relocated to the output folder here, so a relative one is looked up from
    // the source material's folder.
    const fs::path file =
        paths::isAbsoluteAnywhere(path) ? paths::asPath(path) : source.folder / paths::asPath(path);
    if (!isRegularFile(file))
        warnings.push_back("material " + name + ": map " + path + " is missing");
}

} // namespace

void MaterialLibrary::read(const fs::path& meshFolder, const std::vector<std::string>& names,
                           std::vector<std::string>& warnings)
{
    for (const std::string& name : names) {
        const fs::path path = meshFolder / paths::asPath(paths::forwardSlashes(name));
        if (!isRegularFile(path)) {
            warnings.push_back("the material file " + paths::pathText(path, true) +
                               " is missing: its materials are written with no statements");
            continue;
        }
        readFile(path);
    }
}

void MaterialLibrary::readFile(const fs::path& path)
{
    files_.push_back(path);
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // Read as a mesh is, a line at a time: only the statements of materials
    // are kept, whatever else the file holds.
    std::unique_ptr<std::FILE, Close> file(tiles::openRegularFile(paths::pathText(path)));
    if (!file)
        return;
    // Null until the first newmtl, so statements ahead of it are dropped. It points into
    // materials_, which may move when it grows, and is set again after each push_back for that
    // reason.
    SourceMaterial* current = nullptr;
    obj::forEachStatement(file.get(), [&](std::string_view statement) {
        obj::Words words(statement);
        const std::string_view keyword = words.next();
        if (keyword == "newmtl") {
            const std::string name(obj::trimmed(statement.substr(keyword.size())));
            // The size before the push is the index a new material will get; for a name already
            // known, emplace changes nothing and `at` gives the earlier index.
            const auto [at, fresh] = byName_.emplace(name, materials_.size());
            if (fresh)
                materials_.push_back({name, {}, path.parent_path(), {}});
            // A material named twice: the later statements replace the earlier.
            current = &materials_[at->second];
            if (!fresh)
                current->statements.clear();
        } else if (current && !statement.empty() && statement[0] != '#') {
            // A comment is not copied into every tile's material: an MTL of
            // many comments would be held whole.
            current->statements.emplace_back(statement);
        }
    });
    // Goes over all the materials, not just this file's: a name repeated here may have changed the
    // statement count of one read earlier, and the flags must match it in length.
    for (SourceMaterial& material : materials_)
        material.takenAsSet.assign(material.statements.size(), false);
}

SourceMaterial* MaterialLibrary::find(const std::string& name)
{
    const auto at = byName_.find(name);
    // The pointer is good only until another read adds a material, since the vector may then move
    // its elements.
    return at == byName_.end() ? nullptr : &materials_[at->second];
}

std::size_t concreteTileNumber(std::string_view file)
{
    const std::size_t nameStart = paths::findCharacter(file, "/\\", true) + 1; // npos + 1 == 0
    auto separator = [](char c) { return c == '.' || c == '_' || c == '-'; };
    // Starts one past the name's start and stops short of the end, so that a separator can stand
    // on both sides. In "tex.1001.png" the match is at 4, between the dots at 3 and 8; "1001.png"
    // and "tex.11001.png" have none. The first match wins.
    for (std::size_t at = nameStart + 1; at + 4 < file.size(); ++at) {
        if (!separator(file[at - 1]) || !separator(file[at + 4]))
            continue;
        const std::string_view digits = file.substr(at, 4);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const int number = std::stoi(std::string(digits));
        if (number >= 1001 && number <= 1100)
            return at;
    }
    return std::string_view::npos;
}

bool namesUdimSet(const SourceMaterial& material)
{
    for (const std::string& statement : material.statements) {
        std::string_view before, file;
        obj::Words words(statement);
        if (!obj::isMapKeyword(words.next()) || !obj::splitMapStatement(statement, before, file))
            continue;
        if (namesToken(file))
            return true;
        const std::size_t at = concreteTileNumber(file);
        if (at == std::string_view::npos)
            continue;
        // A concrete number names a set where another tile's file is beside it.
        const std::string path = paths::forwardSlashes(file);
        // `at` was found in `file` but is used in `path`, which relies on forwardSlashes leaving
        // every character in its place. The map's own number is passed over, as its file alone
        // proves no set.
        for (int number = 1001; number <= 1100; ++number) {
            std::string sibling = path;
            sibling.replace(at, 4, std::to_string(number));
            if (sibling != path && isRegularFile(material.folder / paths::asPath(sibling)))
                return true;
        }
    }
    return false;
}

void decideConcreteMaps(SourceMaterial& material, const std::vector<Tile>& tiles,
                        std::vector<std::string>& notes, std::vector<std::string>& warnings)
{
    for (std::size_t i = 0; i < material.statements.size(); ++i) {
        const std::string& statement = material.statements[i];
        std::string_view before, file;
        obj::Words words(statement);
        if (!obj::isMapKeyword(words.next()) || !obj::splitMapStatement(statement, before, file) ||
            namesToken(file))
            continue;
        const std::size_t at = concreteTileNumber(file);
        if (at == std::string_view::npos)
            continue;
        const std::string path = paths::forwardSlashes(file);
        bool others = false; // a tile other than the one named
        std::vector<std::string> missing;
        for (const Tile& tile : tiles) {
            const std::string number = tileNumberText(tile);
            // A tile without a number has empty text, which differs from the four digits and so
            // counts as another tile.
            others = others || number != path.substr(at, 4);
            std::string sibling = path;
            if (!number.empty())
                sibling.replace(at, 4, number);
            // With tex.1001.png and tiles u0 v0 and u1 v0, the files looked for are tex.1001.png
            // and tex.1002.png: the named tile's own file must be there too. A tile without a
            // number can have no file, so it alone keeps the map from being taken as a set.
            if (number.empty() || !isRegularFile(material.folder / paths::asPath(sibling)))
                missing.push_back(number.empty()
                                      ? "u" + std::to_string(tile.u) + " v" + std::to_string(tile.v)
                                      : sibling);
        }
        // The map already shows the only tile in use, or there are no tiles: it stays as it is,
        // with nothing to report.
        if (!others)
            continue;
        if (missing.empty()) {
            material.takenAsSet[i] = true;
            notes.push_back("material " + material.name + ": map " + path +
                            " taken as its tile set (the other tiles' files are beside it)");
        } else {
            warnings.push_back("material " + material.name + ": map " + path +
                               " names one tile and " + missing.front() +
                               " is not beside it: every tile will show that one image");
        }
    }
}

void writeMaterial(std::string& out, const std::string& name, const SourceMaterial* source,
                   const std::optional<Tile>& tile, const fs::path& outFolder,
                   std::vector<std::string>& warnings)
{
    out += "newmtl " + name + "\n";
    if (!source)
        return;
    for (std::size_t i = 0; i < source->statements.size(); ++i) {
        const std::string& statement = source->statements[i];
        std::string_view before, file;
        obj::Words words(statement);
        if (!obj::isMapKeyword(words.next()) || !obj::splitMapStatement(statement, before, file)) {
            out += statement + "\n";
            continue;
        }
        std::string path = paths::forwardSlashes(file);
        if (tile) {
            const std::string number = tileNumberText(*tile);
            // Without a number the token stays in the path; replacing it with empty text would
            // name a different file. The else branch is also reached with an empty number when
            // there is no token, and then changes nothing.
            if (findToken(path, "<UDIM>") != std::string::npos && number.empty())
                warnings.push_back("material " + name + ": tile u" + std::to_string(tile->u) +
                                   " v" + std::to_string(tile->v) + " has no <UDIM> number for " +
                                   path);
            else
                path = replaceToken(path, "<UDIM>", number);
            // This form counts from 1 and needs no UDIM number: tile u2 v0 gives u3_v1, where
            // <UDIM> gives 1003.
            path = replaceToken(path, "<UVTILE>",
                                "u" + std::to_string(tile->u + 1) + "_v" +
                                    std::to_string(tile->v + 1));
            // The flag is set only for a map without tokens whose tiles all had numbers, so the
            // position is found and `number` is not empty, provided `tile` was among the tiles
            // decided on.
            if (source->takenAsSet[i])
                path.replace(concreteTileNumber(path), 4, number);
            // A path left unchanged is the mesh's own, not one made up here, so it is not checked.
            if (path != paths::forwardSlashes(file) && !number.empty())
                warnIfMissing(path, *source, name, warnings);
        }
        out.append(before);
        // Relocation comes last because the steps above need the path relative to the source
        // folder. Nothing is put between the two pieces, so `before` has to end with the space
        // ahead of the file name.
        out += paths::relocatedMap(path, source->folder, outFolder) + "\n";
    }
}

} // namespace quarnel::unpack
