/*
 * Turns a finished survey into the two reports, aligned text and hand-built JSON, and holds the
 * help text that describes their fields. Both writers read the survey without changing it, take
 * file sizes from tileFileBytes and findings from warningsOf, and stream straight to the caller's
 * output. Sizes and warnings are worked out anew on each call, so text and JSON agree as long as
 * both go on asking the same functions. A field added to one writer usually needs its counterpart
 * in the other and a line in the help.
 */
#include "report/report_output.h"

#include "programs/json_text.h"
#include "programs/messages.h"
#include "tiles/tile_split.h"

#include <cstdio>
#include <iomanip>
#include <optional>
#include <vector>

namespace quarnel::report {

using programs::jsonMeshString;

namespace {

// Adds up the same per-tile sizes that the reports list, so the total always matches the column
// above it. With no occupied tiles it is 0.
std::uint64_t splitBytes(const MeshSurvey& survey)
{
    std::uint64_t total = 0;
    for (const TileSurvey& tile : survey.tiles)
        total += tileFileBytes(survey, tile);
    return total;
}

// The lines of a warning: the first ones, and how many in all when more.
std::string warningLines(const std::vector<std::uint64_t>& lines, std::uint64_t count)
{
    // The survey stops storing line numbers after the first few but goes on counting, so the two
    // can differ. With 5 lines kept out of 12 the text ends in " (12 in all)"; with 3 kept out of
    // 3 nothing is added.
    return programs::lineList(lines, count) +
           (count > lines.size() ? " (" + std::to_string(count) + " in all)" : "");
}

// Builds a JSON array of plain numbers, which need no escaping. The separator goes before each
// element but the first, so 4 and 9 give "[4, 9]" and an empty list gives "[]".
std::string jsonLines(const std::vector<std::uint64_t>& lines)
{
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? ", " : "") + std::to_string(lines[i]);
    return out + "]";
}

} // namespace

// Writes the summary, the tile table, the totals and the warnings in that order. The setw, left
// and right manipulators act on the caller's stream, and the alignment set last stays in force
// after the return.
void writeText(std::ostream& out, const MeshFile& mesh, const MeshSurvey& survey)
{
    out << "Mesh: " << mesh.path << " (" << mesh.bytes << " bytes, " << survey.lines << " lines)\n"
        << "  " << survey.coordinates.count << " texture coordinates, " << survey.faces
        << " faces\n\n";

    // A mesh without occupied tiles gets this sentence in place of an empty table. The totals and
    // warnings still follow, since they can explain why no tile was found.
    if (survey.tiles.empty()) {
        out << "The split writes no tile file: no texture coordinate lies in a tile.\n";
    } else {
        out << "The split writes " << survey.tiles.size()
            << (survey.tiles.size() == 1 ? " tile file" : " tile files") << ", in this order:\n";
        // A setw holds for the next output only, so each column needs its own. The widths here and
        // in the row loop must be changed together or the headings drift off their columns. A
        // longer value is not cut but pushes the rest of its row to the right.
        out << std::left << "  " << std::setw(18) << "numbered name" << std::setw(22) << "u/v name"
            << std::right << std::setw(12) << "coordinates" << std::setw(8) << "whole"
            << std::setw(10) << "crossing" << std::setw(9) << "on edge" << std::setw(14) << "bytes"
            << "\n";
        // Each row sets left again because the row before it ended right-aligned: names line up on
        // the left, counts on the right.
        for (const TileSurvey& tile : survey.tiles)
            out << std::left << "  " << std::setw(18) << numberedName(tile) << std::setw(22)
                << uvName(tile) << std::right << std::setw(12) << tile.coordinates.count
                << std::setw(8) << tile.wholeFaces << std::setw(10) << tile.crossingFaces.count
                << std::setw(9) << tile.onEdge.count << std::setw(14) << tileFileBytes(survey, tile)
                << "\n";
    }

    out << "\nTotals:\n"
        << "  coordinates outside every tile:     " << survey.outside.count
        << " (every tile file writes them as zeros)\n"
        << "  faces without texture coordinates:  " << survey.facesWithoutCoordinates.count << "\n"
        << "  faces with every corner outside:    " << survey.facesOutside.count << "\n"
        << "  faces with an index out of range:   " << survey.facesWithBadIndex << "\n"
        << "  bytes the split writes:             " << splitBytes(survey) << " in "
        << survey.tiles.size() << (survey.tiles.size() == 1 ? " file" : " files") << "\n\n";

    std::vector<Warning> warnings = warningsOf(survey);
    if (warnings.empty()) {
        out << "No warnings.\n";
        // This return also skips the list of bad indices below, which is printed as detail to the
        // warnings.
        return;
    }
    out << "Warnings:\n";
    for (const Warning& warning : warnings)
        out << "  " << warning.subject << ": " << warning.why << "\n"
            << "    " << warningLines(warning.lines, warning.count) << "\n";
    // These details come after the whole list of warnings, not under the one they belong to. Only
    // the first few are kept, so there can be fewer of them than facesWithBadIndex counts.
    for (const BadIndex& bad : survey.badIndices)
        out << "    line " << bad.line << ": index " << bad.index << ", " << bad.defined
            << " coordinates read before it\n";
}

// Writes one JSON object by hand, so commas, brackets and escaping are up to this code. Text taken
// from the survey goes through jsonMeshString, which replaces bytes that are not UTF-8. The mesh
// path goes through jsonString instead, whose escapes let a reader recover the exact bytes and
// open the file again.
void writeJson(std::ostream& out, const MeshFile& mesh, const MeshSurvey& survey)
{
    // The schema number is shared with quarnel-split's JSON, so a change to these fields concerns
    // readers of both programs.
    out << "{\n"
        << "  \"schema\": " << programs::kManifestSchema << ",\n"
        << "  \"mesh\": " << programs::jsonString(mesh.path) << ",\n"
        << "  \"mesh_bytes\": " << mesh.bytes << ",\n"
        << "  \"lines\": " << survey.lines << ",\n"
        << "  \"coordinates\": " << survey.coordinates.count << ",\n"
        << "  \"faces\": " << survey.faces << ",\n"
        << "  \"tiles\": [";
    for (std::size_t i = 0; i < survey.tiles.size(); ++i) {
        const TileSurvey& tile = survey.tiles[i];
        out << (i ? ",\n" : "\n") << "    {\"u\": " << tile.u << ", \"v\": " << tile.v;
        // The udim key is left out, not written as null, for a tile without a number. By 1001 + u
        // + 10 v, u1 v0 is 1002, but u10 v0 would be 1011, which already belongs to u0 v1; hence
        // only u of 0 to 9 is numbered.
        if (const std::optional<int> number = tiles::tileNumber(tile.u, tile.v))
            out << ", \"udim\": " << *number;
        out << ", \"numbered_name\": " << jsonMeshString(numberedName(tile))
            << ", \"uv_name\": " << jsonMeshString(uvName(tile))
            << ", \"coordinates\": " << tile.coordinates.count
            << ", \"whole_faces\": " << tile.wholeFaces
            << ", \"crossing_faces\": " << tile.crossingFaces.count
            << ", \"edge_coordinates\": " << tile.onEdge.count
            << ", \"file_bytes\": " << tileFileBytes(survey, tile) << "}";
    }
    // The closing bracket goes on its own line after a filled list and directly behind the opening
    // one when there are no tiles, giving "[]".
    out << (survey.tiles.empty() ? "],\n" : "\n  ],\n")
        << "  \"outside_coordinates\": " << survey.outside.count << ",\n"
        << "  \"faces_without_coordinates\": " << survey.facesWithoutCoordinates.count << ",\n"
        << "  \"faces_outside\": " << survey.facesOutside.count << ",\n"
        << "  \"faces_with_bad_index\": " << survey.facesWithBadIndex << ",\n"
        << "  \"bad_indices\": [";
    for (std::size_t i = 0; i < survey.badIndices.size(); ++i) {
        const BadIndex& bad = survey.badIndices[i];
        // The index is written as a string, unlike the two numbers beside it, because it may be a
        // refused corner's text instead of a number.
        out << (i ? ", " : "") << "{\"line\": " << bad.line
            << ", \"index\": " << jsonMeshString(bad.index) << ", \"defined\": " << bad.defined
            << "}";
    }
    out << "],\n"
        << "  \"split_bytes\": " << splitBytes(survey) << ",\n"
        << "  \"warnings\": [";
    std::vector<Warning> warnings = warningsOf(survey);
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        const Warning& warning = warnings[i];
        // The count covers all occurrences while the lines are just the first few, so a reader
        // must not take the array's length for the count.
        out << (i ? ",\n" : "\n") << "    {\"kind\": " << jsonMeshString(warning.kind)
            << ", \"subject\": " << jsonMeshString(warning.subject)
            << ", \"why\": " << jsonMeshString(warning.why) << ", \"count\": " << warning.count
            << ", \"lines\": " << jsonLines(warning.lines) << "}";
    }
    out << (warnings.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

const char kHelp[] = R"(usage: quarnel-tiles [--json] [--svg FILE] [--] MESH

Shows which tile files processUvTiles would write for a mesh, and why,
without writing any of them. MESH is a folder holding output.obj (as the
split takes it) or the path of any .obj file. The mesh is read once, as the
split reads it.

Options:
  --json       print the report as JSON instead of text
  --svg FILE   also draw the UV layout over the tile grid into FILE
  --help       print this text
  --version    print the release, such as "quarnel-tiles 2.2"

Report, per tile file (in the order the split writes them, u outer, v inner):
  numbered name   the file's name when the split is asked for numbers
                  (1001 + u + 10 v; tiles with u of 10 or more keep their u/v name)
  u/v name        the file's name otherwise (tile_uU_vV.obj)
  coordinates     texture-coordinate lines in the tile: the ones its file keeps;
                  every other one is written there as vt 0.000000 0.000000
  whole           faces with every corner in the tile
  crossing        faces with corners in the tile and elsewhere: in this file
                  their other corners are pulled to (0, 0)
  on edge         coordinates with an integer u or v of 1 or more: on the
                  tile's left or lower edge, where the tile before it ends,
                  the usual cause of an unexpected tile (u = 1.0 lies in the
                  second tile, not the first)
  bytes           the size of the file the split writes

Totals:
  coordinates outside every tile   negative, 512 or more, or NaN; written as
                                   zeros in every tile file
  faces without texture coordinates  faces with a corner that has no
                                   texture-coordinate index (f v or f v//vn)
  faces with every corner outside  faces no tile file keeps any corner of
  faces with an index out of range   an index naming no coordinate read
                                   before the face, or a corner the OBJ
                                   element grammar refuses (see the guide);
                                   left out of the counts
  bytes the split writes           the sum of the tile files' sizes (the mesh
                                   size times the number of tiles, give or
                                   take the rewritten coordinate lines; on
                                   Windows each line end grows to CR LF)

Warnings, each with the first line numbers of its causes:
  edge-only       a tile reached only by coordinates on its edge
  no-whole-face   a tile that holds no whole face
  no-number       texture-coordinate lines from which no number can be read
                  (vt banana 0.5): each takes the line before it's coordinates
  outside         coordinates outside every tile
  mixed-names     numbered mode would mix tile_NNNN and tile_uU_vV names
  above-1100      numbered mode would number tiles above 1100 (v of 10 or
                  more), where many tools that read numbered sets stop
  bad-index       faces with a texture-coordinate index out of range

Faces are read as OBJ writes them: f v/vt, f v/vt/vn, f v//vn, negative
(relative) indices, any number of corners and \ line continuations.

A mesh that cannot be read gives, with --json, only schema, mesh and
failure (kind, as in every program's manifest, and reason), and status 1.

JSON fields: schema (the version of these fields, shared with quarnel-split
--json), mesh, mesh_bytes, lines, coordinates, faces, tiles (u, v, udim
when u is 0 to 9, numbered_name, uv_name, coordinates, whole_faces, crossing_faces,
edge_coordinates, file_bytes), outside_coordinates,
faces_without_coordinates, faces_outside, faces_with_bad_index, bad_indices
(line, index, defined: the first few), split_bytes,
warnings (kind, subject, why, count, lines).

JSON and the picture are UTF-8: a byte of the mesh that is not becomes
U+FFFD; in the JSON's mesh path, each byte that is not is written as an
escape from \udc80 to \udcff, which Python's json and os.fsencode turn
back into the byte. After "--", a MESH that starts with "-" is a mesh.

Exit status: 0 when the mesh was read, 1 when it cannot be read or the
picture is wrong (a picture path that names the mesh is refused), 2 for a
bad command line.
)";

} // namespace quarnel::report
