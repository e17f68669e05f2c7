/*
 * Turns a finished UnpackRecord into text, as a JSON manifest or as plain lines, and holds the
 * help text. Both writers only read the record and keep the order of its lists, so whoever fills
 * it decides the order of the output. A run that failed early is told by the same code: what it
 * never reached shows as empty lists and zero counts. writeManifest() puts the JSON together by
 * hand, with writeTile() for each tile, so commas and brackets have to be kept right here.
 */
#include "unpack/unpack_report.h"

#include "unpack/unpack_run.h"

#include "programs/json_text.h"
#include "programs/messages.h"
#include "tiles/tile_split.h"

namespace quarnel::unpack {

using programs::jsonNameString;
using programs::jsonString;

namespace {

// Writes one tile's object without a comma or line end after it; the caller puts the separators
// between tiles.
void writeTile(std::ostream& out, const UnpackRecord::TileEntry& entry, const std::string& folder)
{
    out << "    {\"u\": " << entry.tile.u << ", \"v\": " << entry.tile.v;
    // The key is left out, not written as null, when the tile has no number or v is below 0, so a
    // reader of the manifest has to test for it. By the rule in the help text, tile (3, 1) has
    // 1001 + 3 + 10 = 1014.
    if (const std::optional<int> number = tiles::tileNumber(entry.tile.u, entry.tile.v);
        number && entry.tile.v >= 0)
        out << ", \"udim\": " << *number;
    out << ", \"faces\": " << entry.faces;
    // The entry has a file only when there is one file a tile; otherwise both keys are left out.
    // The path is the folder and the name with nothing put between them, so the folder has to
    // bring its own separator.
    if (!entry.file.empty())
        out << ", \"file\": " << jsonString(entry.file)
            << ", \"path\": " << jsonString(folder + entry.file);
    out << ", \"materials\": [";
    for (std::size_t i = 0; i < entry.materials.size(); ++i) {
        const UnpackRecord::Material& material = entry.materials[i];
        // The comma goes before each entry but the first, as JSON allows none after the last.
        out << (i ? ", " : "") << "{\"name\": " << jsonNameString(material.name)
            << ", \"source\": " << jsonNameString(material.source)
            << ", \"faces\": " << material.faces << "}";
    }
    out << "]}";
}

} // namespace

std::string crossingSummary(const UnpackRecord& record)
{
    // The count, not the length of the line list, picks the wording: 1 gives "1 face crosses", 3
    // gives "3 faces cross". No line end is added, because the text also serves as the start of
    // the failure message when crossing faces stop the run.
    return std::to_string(record.crossingFaces) +
           (record.crossingFaces == 1 ? " face crosses" : " faces cross") + " a tile border " +
           "(" + programs::lineList(record.crossingLines, record.crossingFaces) + ")";
}

void writeManifest(std::ostream& out, const UnpackRecord& record)
{
    // This has to leave the object open and ready for another key; the closing brace is written at
    // the end of this function.
    programs::writeManifestStart(out, record.mesh, record.folder);
    // `written` turns true only once the last output is in place, while outputs are listed one by
    // one as they go there. After a failure midway, `outputs` can therefore name files although
    // `written` is false.
    out << "  \"layout\": " << jsonString(record.layout) << ",\n"
        << "  \"written\": " << (record.written ? "true" : "false") << ",\n"
        << "  \"outputs\": [";
    for (std::size_t i = 0; i < record.outputs.size(); ++i) {
        const UnpackRecord::Output& output = record.outputs[i];
        out << (i ? ",\n" : "\n") << "    {\"name\": " << jsonString(output.name)
            << ", \"path\": " << jsonString(output.path) << ", \"bytes\": " << output.bytes << "}";
    }
    // An empty list closes on its own line as "[]"; one with entries has each on a line of its own
    // and the bracket on the next.
    out << (record.outputs.empty() ? "],\n" : "\n  ],\n") << "  \"tiles\": [";
    for (std::size_t i = 0; i < record.tiles.size(); ++i) {
        out << (i ? ",\n" : "\n");
        writeTile(out, record.tiles[i], record.folder);
    }
    out << (record.tiles.empty() ? "],\n" : "\n  ],\n")
        << "  \"untiled_elements\": " << record.untiledElements << ",\n";
    // Set only with one file a tile, and then only if something has no tile; the key is missing
    // otherwise.
    if (!record.untiledFile.empty())
        out << "  \"untiled_file\": " << jsonString(record.untiledFile) << ",\n";
    out << "  \"crossing_faces\": " << record.crossingFaces << ",\n"
        << "  \"crossing_lines\": [";
    for (std::size_t i = 0; i < record.crossingLines.size(); ++i)
        out << (i ? ", " : "") << record.crossingLines[i];
    // failureKind holds outputFailed from the start, even in a run that succeeds, so the empty
    // `failure` text is what tells that nothing failed. This is the last key and has no comma
    // after it; a new key goes before it.
    out << "],\n"
        << "  \"notes\": " << programs::jsonStrings(record.notes) << ",\n"
        << "  \"warnings\": " << programs::jsonStrings(record.warnings) << ",\n"
        << "  \"failure\": " << programs::jsonFailure(record.failure, record.failureKind)
        << "\n}\n";
}

void writeLines(std::ostream& out, const UnpackRecord& record)
{
    for (const UnpackRecord::Output& output : record.outputs)
        out << output.path << " (" << output.bytes << " bytes)\n";
    // Only faces with a tile are summed; what has none is counted apart, in untiledElements. Two
    // tiles of 10 and 5 faces with 2 elements left over give "2 tiles, 15 faces with a tile, 2
    // elements without".
    std::uint64_t faces = 0;
    for (const UnpackRecord::TileEntry& entry : record.tiles)
        faces += entry.faces;
    out << record.tiles.size() << (record.tiles.size() == 1 ? " tile, " : " tiles, ") << faces
        << (faces == 1 ? " face" : " faces") << " with a tile, " << record.untiledElements
        << (record.untiledElements == 1 ? " element" : " elements") << " without\n";
    // Left out when no face crosses, whereas the manifest gives the count even when it is 0.
    if (record.crossingFaces)
        out << crossingSummary(record) << "\n";
    // Notes are printed here, but neither the warnings nor the failure: a caller that wants them
    // shown has to do so itself.
    for (const std::string& note : record.notes)
        out << note << "\n";
}

} // namespace quarnel::unpack

namespace quarnel::unpack {

// A raw string: its line breaks and blanks are printed as they stand, and a ")" directly followed
// by a double quote would end it early. It repeats facts the code decides elsewhere, such as the
// 128 tiles a pass (kFilesPerPass), the layout and crossing names, and the exit statuses, so a
// change to one of those needs a change here too.
const char kHelp[] =
    R"(usage: quarnel-unpack MESH [--out DIR] [--layout materials|files] [--material PATTERN]
                      [--names PATTERN] [--crossing keep|fail] [--all] [--threads N]
                      [--json] [--quiet] [--version]
       quarnel-unpack [OPTIONS] -- MESH

Makes the UDIM mesh MESH (a Wavefront OBJ file) ready for engines and formats
without UDIMs: each face with texture coordinates lies in the tile of the
mean of its coordinates, gets a material of that tile, and its coordinates
move by the tile into 0..1, written exactly (the mesh's decimal text minus a
whole number). The mesh is never held in memory: the first pass reads it
twice (counting, then placing faces; a few more lines where faces lie too
near a border to tell their tile), the writing once more (one file a tile:
once for each 128 tiles, only where those tiles have lines).

  MESH             any path to an OBJ file, or a folder holding output.obj
                   (after "--", a path that starts with "-" is a mesh too)
  --out DIR        the folder for the outputs (default: MESH's folder, then
                   NAME_unpacked; made, with its parents, when missing)
  --layout         materials (default): DIR/NAME.obj, the mesh in its order
                     with a material a tile, and DIR/NAME.mtl
                   files: one OBJ a tile (--names), holding that tile's faces
                     and what they use, renumbered; NAME_untiled.obj for the
                     faces, lines and points without a tile; DIR/NAME.mtl
  --material PAT   the tile materials' names (default <MATERIAL>_<UDIM>)
  --names PAT      one file a tile: the files' names (default <NAME>_<UDIM>.obj)
                   Tokens: <MATERIAL> the mesh's material (--material only),
                   <NAME> the mesh's file name without its extension (--names
                   only), <UDIM> 1001 + u + 10 v (u 0..9, v 0 or more),
                   <UVTILE> u1_v1 for tile (0, 0), <U> <V> zero-based.
                   Names that two tiles would share are refused before
                   anything is written. Where the pattern has <UDIM>, a
                   face in a tile without a number (u outside 0..9, v below
                   0) keeps its material and coordinates, with a warning.
  --crossing       keep (default): a face with a corner outside 0..1 after the
                     move (across a tile border) is written so and reported
                   fail: with any such face, nothing is written (status 4)
  --all            unpack every material; by default only UDIM materials are
                   (a map names <UDIM> or <UVTILE>, or one tile whose other
                   tiles' files are beside it; or no MTL tells of it), and a
                   material whose maps are ordinary files keeps its faces
                   and coordinates as they are
  --threads N      read and write the mesh with N threads (default: one a
                   processor the process may run on, at most 8); the
                   outputs are the same with any N
  --json           print a manifest as JSON on standard output
  --quiet          no progress and no lines (warnings and errors still go to
                   standard error; --json still prints the manifest)
  --version        the release, such as "quarnel-unpack 2.2"
  --help           this text

The MTL holds, for every material and tile used, a copy of the mesh's
material (from its mtllib files) with <UDIM> and <UVTILE> in map names
resolved for the tile, and the mesh's materials of faces without a tile as
they are; map paths are rewritten to resolve from DIR, with '/'. A map that
names one tile (tex.1001.png) stands for the set when the other tiles' files
are beside it; otherwise it is kept, with a warning.

Outputs are written under temporary names and put in place once all are
complete. An output that would replace the mesh or its MTL is refused.

Exit status:
  0  written
  1  the mesh cannot be read (or an element refers to one not defined before it)
  2  a bad command line or naming refused; nothing was written
  3  an output could not be written (also where memory runs out)
  4  faces cross a tile border and --crossing is fail; nothing was written
  129, 130, 143  (Linux) stopped by SIGHUP, SIGINT (Ctrl-C) or SIGTERM: the
     temporaries removed, the outputs holding what they held, the
     manifest's failure reason "interrupted by SIGINT" (or another)
  0xC000013A  (Windows, STATUS_CONTROL_C_EXIT) stopped so by Ctrl-C,
     Ctrl-Break or the console closing
The manifest's failure is null, or its kind (a word to branch on, the same
in every program's manifest: bad_command_line, naming_refused,
mesh_missing, mesh_unreadable, mesh_invalid, mesh_changed, crossing_faces,
no_space, permission_denied, read_only, output_failed, interrupted) and its
reason.
)";

} // namespace quarnel::unpack
