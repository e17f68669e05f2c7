/*
 * Holds the command's help as one constant array of characters, with no code that runs. It
 * restates in words what the planner, the MTL writer and the texture outputs do, so a change to
 * the order of tiles, the naming, the choice of link or copy or the reasons for leaving a material
 * out has to be made here as well. A const at namespace scope is local to its source file unless
 * declared extern before, so a declaration meant for other files must come ahead of the
 * definition.
 */
#include "pack/pack_run.h"

namespace quarnel::pack {

// The raw literal opens right before the first word, so the text starts without a blank line, and
// it finishes with a line end. Spaces count as typed, and a closing parenthesis directly followed
// by a double quote would end it early. The examples follow the planner: material name scene and
// key map_kd give the base scene_kd, then .1001 and .png give scene_kd.1001.png. PAT_1 and PAT_2
// appear with two or more UDIM materials, a single one keeping PAT itself. Tiles pass from 1010 to
// 1011 because the planner simply adds one.
const char kHelp[] =
    R"(usage: quarnel-pack MESH [--out DIR] [--material PATTERN] [--tile MATERIAL=UDIM]...
                    [--start UDIM] [--textures link|copy|none] [--wrapping leave|fail]
                    [--threads N] [--json] [--quiet] [--version]
       quarnel-pack [OPTIONS] -- MESH

Makes the textured materials of MESH (a Wavefront OBJ file) one UDIM
material, each material in a tile of its own: its faces' texture
coordinates move by the tile, written exactly (the mesh's decimal text plus
a whole number), and its maps become that tile's files of the UDIM set.
quarnel-unpack gives the original back. The mesh is read twice and never
held in memory.

A material is packed when its statements include a map (map_*, bump, disp,
decal, refl, norm) and every corner of its faces lies in 0..1. A material
with a face outside 0..1 (a repeating texture) is left as it is and
reported; so are materials without maps and faces without coordinates.

  MESH             any path to an OBJ file, or a folder holding output.obj
  --out DIR        the folder for the outputs (default: MESH's folder, then
                   NAME_packed; made, with its parents, when missing):
                   DIR/NAME.obj, DIR/NAME.mtl and DIR/textures/
  --material PAT   the UDIM material's name (default <NAME>, the mesh's file
                   name without its extension); materials that differ in a
                   statement other than their maps' files go into UDIM
                   materials of their own, named PAT_1, PAT_2, ...
  --tile M=UDIM    puts material M in tile UDIM (repeatable); two materials
                   in one tile are refused unless their maps are the same files
  --start UDIM     the first tile the others take, in the order of their
                   first use (default 1001; then 1002, ..., 1010, 1011, ...)
  --textures       link (default): each tile's file of a set is a hard link
                     of the material's own image (a copy where links are
                     refused or across file systems)
                   copy: a copy
                   none: no file, only the names in the MTL
  --wrapping       leave (default): a material with faces outside 0..1 is
                     left as it is, reported
                   fail: with any such material, nothing is written (status 4)
  --threads N      read the mesh with N threads (default: one a processor the
                   process may run on, at most 8); the outputs are the same
                   with any N
  --json           print a manifest as JSON on standard output
  --quiet          no progress and no lines (warnings and errors still go to
                   standard error; --json still prints the manifest)
  --version        the release, such as "quarnel-pack 2.2"
  --help           this text

A set's files are DIR/textures/MATERIAL_KIND.UDIM.EXT (scene_kd.1001.png for
map_Kd); a file of that name with other bytes is never replaced. Map paths
are written with '/' and resolve from DIR. Outputs are written under
temporary names and put in place once all are complete; an output that
would replace the mesh, its MTL or an image is refused.

Exit status:
  0  written
  1  the mesh cannot be read (or an element refers to one not defined before it)
  2  a bad command line, or a tile or name refused; nothing was written
  3  an output could not be written, or a texture's name is another file's
  4  a material has faces outside 0..1 and --wrapping is fail; nothing was written
  129, 130, 143  (Linux) stopped by SIGHUP, SIGINT (Ctrl-C) or SIGTERM: the
     temporaries removed, the outputs holding what they held
  0xC000013A  (Windows, STATUS_CONTROL_C_EXIT) stopped so by Ctrl-C,
     Ctrl-Break or the console closing
)";

} // namespace quarnel::pack
