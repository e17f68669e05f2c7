// The second pass of an unpack: the mesh read again and written as its
// outputs say, from what the first pass found.
#pragma once

#include "unpack/mesh_scan.h"
#include "unpack/output_file.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::unpack {

// The names the outputs give the faces' materials: by (output, mesh
// material); output 0 keeps the mesh's name.
using MaterialNames = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

// One mesh with a material a tile: the mesh's lines in its order, each
// texture coordinate once for every output using it, moved into its tile,
// faces under their tile's material. `mtlName` replaces the mtllib lines.
bool writeOneMesh(std::FILE* mesh, MeshScan& scan, const MaterialNames& names,
                  const std::string& mtlName, OutputFile& out, const PassProgress& progress);

// writeOneMesh with the mesh's parts (those the first pass read it in)
// written on up to `threads` threads at once, each at its place in `out`,
// where every element keeps its indices; else writeOneMesh itself.
bool writeOneMeshInParts(std::FILE* mesh, MeshScan& scan, const MaterialNames& names,
                         const std::string& mtlName, OutputFile& out, const PassProgress& progress,
                         unsigned threads);

// One mesh an output, for the outputs in `files` (indexed by output; null
// for the outputs of other passes): each holds its faces and the elements
// they use, renumbered.
bool writeMeshPerOutput(std::FILE* mesh, MeshScan& scan, const MaterialNames& names,
                        const std::string& mtlName, const std::vector<OutputFile*>& files,
                        const PassProgress& progress);

} // namespace quarnel::unpack
