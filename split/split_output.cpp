/*
 * Turns a SplitRecord into what the user or a calling program reads: the JSON manifest, the
 * closing progress record, or plain lines per file. The writers only read the record, so it must
 * be complete before they are called; warn is the one function here that adds to it.
 * writeTileFields gives tiles, old tiles and the failed tile the same fields in the manifest.
 * currentTiles reads the manifest back and compares values as text, so a change of format here
 * makes earlier manifests count as out of date.
 */
#include "split/split_output.h"

#include "programs/json_text.h"

#include <iostream>

namespace quarnel::split {

using programs::failureKindWord;
using programs::jsonString;

namespace {

// Writes fields only: the braces around them and the comma after them are the caller's, since each
// caller adds different fields.
void writeTileFields(std::ostream& out, const TileEntry& entry)
{
    out << "\"u\": " << entry.tile.u << ", \"v\": " << entry.tile.v;
    // The field is left out, not set to null, for a tile without a number. By the numbering in the
    // help text, tile (2, 3) gives 1001 + 2 + 30 = 1033.
    if (const std::optional<int> number = tiles::tileNumber(entry.tile.u, entry.tile.v))
        out << ", \"udim\": " << *number;
    if (!entry.unnamed.empty()) {
        // No name rather than one no file could have.
        out << ", \"name\": null, \"path\": null, \"unnamed\": " << jsonString(entry.unnamed);
        return;
    }
    out << ", \"name\": " << jsonString(entry.name) << ", \"path\": " << jsonString(entry.path);
}

} // namespace

// Status and failure are both looked at because either can stand alone: when standard output is
// lost after a good split, report passes a non-zero status while record.failure is still empty.
void writeOutcome(std::ostream& out, const SplitRecord& record, int status)
{
    std::size_t written = 0;
    for (const TileEntry& entry : record.tiles)
        written += entry.written;
    const bool failed = status != 0 || !record.failure.empty();
    // The order of the cases matters: failure comes first, so a dry run whose naming is refused is
    // told as failed and not as dry_run.
    out << "{\"mesh\": " << jsonString(record.mesh) << ", \"outcome\": \""
        << (failed           ? "failed"
            : record.dryRun  ? "dry_run"
            : record.skipped ? "skipped"
                             : "written")
        << "\", \"status\": " << status << ", \"kind\": ";
    // failureKind holds a value even when nothing failed, so it may be told only under this test.
    if (failed)
        out << "\"" << failureKindWord(record.failureKind) << "\"";
    else
        out << "null";
    // The line break ends the record and the flush hands it over at once, for a program that reads
    // line by line.
    out << ", \"tiles\": " << record.tiles.size() << ", \"written\": " << written << "}\n"
        << std::flush;
}

std::string failureReason(tiles::TileOutcome::Failure failure)
{
    using Failure = tiles::TileOutcome::Failure;
    // There is no default case, so a compiler can warn when a new kind of failure is not handled;
    // none falls out of the switch to the empty text.
    switch (failure) {
    case Failure::cannotCreate:
        return "cannot create the tile file";
    case Failure::cannotWrite:
        return "cannot write the tile file";
    case Failure::meshUnreadable:
        return "cannot read the mesh";
    case Failure::none:
        break;
    }
    return {};
}

// The text is kept without the prefix. Call this before report writes the manifest, or the warning
// reaches standard error only.
void warn(SplitRecord& record, const std::string& warning)
{
    std::cerr << "quarnel-split: warning: " << warning << "\n";
    record.warnings.push_back(warning);
}

// Writes the fields in a fixed order, each part ending with its own comma except failure, which
// therefore has to stay last. The object's opening brace is left to writeManifestStart; only the
// closing one is written here.
void writeManifest(std::ostream& out, const SplitRecord& record)
{
    std::size_t written = 0;
    programs::writeManifestStart(out, record.mesh, record.folder);
    out << "  \"names\": " << jsonString(record.names) << ",\n"
        << "  \"dry_run\": " << (record.dryRun ? "true" : "false") << ",\n"
        << "  \"skipped\": " << (record.skipped ? "true" : "false") << ",\n"
        << "  \"mesh_identity\": ";
    // A null identity still makes a valid manifest, but a later --if-changed cannot match it and
    // splits the mesh again.
    if (record.identity)
        out << "{\"bytes\": " << record.identity->bytes
            << ", \"modified\": " << jsonString(record.identity->modified)
            << ", \"fingerprint\": " << jsonString(record.identity->fingerprint) << "},\n";
    else
        out << "null,\n";
    out << "  \"tiles\": [";
    for (std::size_t i = 0; i < record.tiles.size(); ++i) {
        const TileEntry& entry = record.tiles[i];
        // The separator goes before each entry: a bare line break for the first, a comma and line
        // break for the others, so no comma trails the last.
        out << (i ? ",\n" : "\n") << "    {";
        writeTileFields(out, entry);
        out << ", \"bytes\": " << entry.bytes
            << ", \"written\": " << (entry.written ? "true" : "false") << "}";
        // Counted in the same loop because the total is written right after the array; a bool adds
        // 0 or 1.
        written += entry.written;
    }
    // An empty list closes on its own line as "[]"; otherwise the bracket goes on a new line below
    // the entries.
    out << (record.tiles.empty() ? "],\n" : "\n  ],\n") << "  \"written\": " << written << ",\n"
        << "  \"old_tiles\": [";
    for (std::size_t i = 0; i < record.oldTiles.size(); ++i) {
        const OldTile& old = record.oldTiles[i];
        out << (i ? ",\n" : "\n") << "    {";
        // A temporary TileEntry carries the old tile into the shared writer. Its unnamed stays
        // empty, so name and path are written as strings, and its default bytes and written are
        // not printed.
        writeTileFields(out, {old.tile, old.name, old.path});
        out << ", \"removed\": " << (old.removed ? "true" : "false") << "}";
    }
    out << (record.oldTiles.empty() ? "],\n" : "\n  ],\n")
        << "  \"warnings\": " << programs::jsonStrings(record.warnings) << ",\n"
        << "  \"failure\": ";
    // An empty failure is the mark of success, and the null written for it is what currentTiles
    // asks for before it accepts a manifest.
    if (record.failure.empty()) {
        out << "null\n";
    } else {
        out << "{";
        // Present only when a particular tile failed; a refused naming or an interruption has no
        // tile fields, and the object then starts with kind.
        if (record.failedTile) {
            writeTileFields(out, *record.failedTile);
            out << ", ";
        }
        // The cause is joined to the reason, as in "cannot create the tile file: it is read-only
        // and is never replaced"; without a cause no colon is left hanging.
        const std::string cause = record.cause.empty() ? "" : ": " + record.cause;
        out << "\"kind\": \"" << failureKindWord(record.failureKind)
            << "\", \"reason\": " << jsonString(record.failure + cause) << "}\n";
    }
    out << "}\n";
}

// Gives one line per file, then the totals. If the second of three tiles fails, only the first
// gets a line and the summary begins "1 of 3 tile files written".
void writeLines(std::ostream& out, const SplitRecord& record)
{
    std::size_t written = 0;
    std::uint64_t bytes = 0;
    for (const TileEntry& entry : record.tiles) {
        if (record.dryRun)
            out << entry.path << " (would be written)\n";
        // Entries of a dry run leave here too, since their written flag is false; the line above
        // was all they had to tell.
        if (!entry.written)
            continue;
        out << entry.path << " (" << entry.bytes << " bytes)\n";
        ++written;
        bytes += entry.bytes;
    }
    // Outside a dry run only removed files are listed, as findOldTiles has already warned of those
    // that stay.
    for (const OldTile& old : record.oldTiles)
        if (old.removed || record.dryRun)
            out << old.path << (old.removed ? " (removed" : " (not of this mesh") << ": tile u"
                << old.tile.u << " v" << old.tile.v << ")\n";
    // Singular or plural follows the number of tiles, not the number written: "0 of 1 tile file",
    // "1 of 3 tile files".
    const char* files = record.tiles.size() == 1 ? " tile file" : " tile files";
    if (record.dryRun)
        out << record.tiles.size() << files << " would be written, nothing was\n";
    else
        out << written << " of " << record.tiles.size() << files << " written, " << bytes
            << " bytes\n";
}

// Line breaks and spaces are printed as they stand. The raw string ends at the first closing
// parenthesis directly followed by a double quote, so the text must not contain that pair. The
// manifest fields, outcome words and exit statuses described here are produced by code elsewhere,
// and a change to either has to be made in both. The extern declaration in the header gives this
// constant external linkage; a const at namespace scope would otherwise be local to its source
// file.
const char kHelp[] = R"(usage: quarnel-split MESH [--out DIR] [--names numbered|uv|PATTERN]
                     [--clean] [--dry-run] [--strict] [--if-changed MANIFEST]
                     [--json] [--progress-json] [--quiet]
       quarnel-split [OPTIONS] -- MESH

Splits the Wavefront OBJ mesh MESH by UV tile, as processUvTiles does: one
full copy of the mesh per UV tile its texture coordinates occupy, in which
that tile's coordinates keep their values and all others become 0 0. The
tile files are byte for byte those of processUvTiles under the same names.

  MESH           any path to an OBJ file (after "--", a path that starts
                 with "-" is a mesh too)
  --out DIR      the folder for the tile files (default: the mesh's folder;
                 made, with its parents, when missing)
  --names RULE   how tile files are named:
                   numbered  (default) tile_1001.obj, 1001 + u + 10 v; tiles
                             with u of 10 or more as tile_uU_vV.obj
                   uv        tile_uU_vV.obj (tile_u2_v3.obj)
                   PATTERN   a file name with tokens, such as '<NAME>.<UDIM>.obj':
                     <UDIM>    1001 + u + 10 v (only for u of 0 to 9)
                     <UVTILE>  u1_v1 for tile (0, 0): one-based
                     <U> <V>   the tile's u and v, zero-based
                     <NAME>    the mesh's file name without its extension
                 A pattern that gives two tiles one name, uses <UDIM> for a
                 tile with u of 10 or more, holds a path separator, would
                 name the mesh itself or gives a name of the split's own
                 temporaries (.~tile.*, which a later split removes) is
                 refused before anything is written.
  --clean        once every tile is written, remove the files of the folder
                 that the same names give to tiles this mesh does not occupy
                 (a file whose name reads back through the names to another
                 tile, with this mesh's <NAME>; never a read-only file or a
                 link). Without it such files are warned of.
  --dry-run      find the tiles and check the names, as before writing, and
                 tell what would be written (and which old tiles are there);
                 write nothing
  --strict       a mesh that occupies no tile (an empty or a binary file,
                 every coordinate outside the tiles) fails, status 6
  --if-changed MANIFEST
                 the manifest of an earlier split (--json, saved to a file
                 as it was printed): when it tells a whole split of a mesh
                 of this size, modification time and fingerprint, with
                 these names into this folder, and every tile it names is
                 there with its size, nothing is split; the manifest then
                 lists those tiles, with skipped true. Any other manifest,
                 or none there, and the mesh is split.
  --json         print a manifest as JSON on standard output, whatever the
                 exit status (see below)
  --progress-json  progress as JSON lines on standard error (see below)
  --quiet        no progress and no lines per tile (errors still go to
                 standard error; --json still prints the manifest)
  --help         this text
  --version      the release, such as "quarnel-split 2.2"

Each tile file is written under a temporary name and renamed over its name
once complete, so a tile file holds its new content or what it held before.
Where a tile can have no temporary (a folder the user may not write to, a
sticky folder of another user's tiles, no free inodes, an append-only
folder; on Windows an old tile that others hold but let others write), it
is written in place from its complete new content instead, as a plain
write would: not atomically, but never through a link or into the mesh.
The tiles are written in order, u outer, v inner; the first that fails stops
the split, and it and the tiles after it keep what they had.

Progress is drawn on standard error when it is a terminal, a few times a
second, never wider than the terminal: the pass of how many (the first
finds the tiles, each later one writes up to 64 of them), MB read of the
mesh in this pass, MB/s, the time left and the tiles done. With
--progress-json the same figures go to standard error as one JSON object a
line (mesh, pass, passes, bytes_read, mesh_bytes, mb_per_s, seconds_left:
null while unknown, tiles_done, tiles), for a program that reads them, and
a last one of how the run ended (mesh; outcome: written, dry_run or failed;
status, the exit status; kind, null or the failure's kind; tiles; written).
Without --json, a line per tile file written and a summary go to standard
output (no summary for a run that failed before writing a tile).

The manifest (--json) has the fields: schema (its version, shared with
quarnel-tiles --json), mesh, out (the folder), names, dry_run, skipped
(--if-changed found the tiles current), mesh_identity (null, or the mesh's
bytes, modified: its time of last modification in UTC, and fingerprint: 16
hexadecimal digits of a hash of its bytes), tiles (in walk order,
each with u, v, udim when u is 0 to 9, name, path, bytes and written; a
tile a refused naming gives no name, such as <UDIM> for u of 10, has name
and path null and unnamed, why),
written (the number of tile files written), old_tiles (the files
named for tiles this mesh does not occupy: u, v, udim, name, path, and
removed), warnings (each as standard error tells it, without the
"quarnel-split: warning: ") and failure: null, or the tile
that failed (u, v, udim, name, path), if one did, kind and reason. kind is
a word to branch on, the same in every program's manifest: bad_command_line,
naming_refused, mesh_missing, mesh_unreadable, mesh_changed, no_tiles,
no_space, permission_denied, read_only, output_failed, interrupted (see
the user's guide for each). It is UTF-8:
on Windows paths are converted from the code page of the file functions;
on Linux a path's bytes that are not UTF-8 are written as the escapes
\udc80 to \udcff, one per byte, which Python's json and os.fsencode turn
back into the bytes.

Exit status:
  0  every tile file was written (also when the mesh occupies no tile)
  1  the mesh cannot be read
  2  a bad command line, or naming refused; nothing was written
  3  a tile file could not be written (or the folder made); the tiles before
     it were written, it and those after it keep what they had
  5  every tile file was written, but standard output (the manifest or
     the lines) could not be
  6  --strict, and the mesh occupies no tile
  129, 130, 143  (Linux) stopped by SIGHUP, SIGINT (Ctrl-C) or SIGTERM: the
     temporaries removed, every tile file holding its old or its new
     content, the manifest's reason "interrupted by SIGINT" (or another)
  0xC000013A  (Windows, STATUS_CONTROL_C_EXIT) stopped so by Ctrl-C,
     Ctrl-Break or the console closing
)";

} // namespace quarnel::split
