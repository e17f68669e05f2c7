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

// What a writing pass reads and how: the mesh, what the first pass found
// of it, the outputs' material names, the name that replaces the mtllib
// lines, where the pass is (in bytes of the mesh read) and on how many
// threads it runs.
struct WriteJob {
    std::FILE* mesh;
    MeshScan& scan;
    const MaterialNames& names;
    const std::string& mtlName;
    PassProgress progress;
    unsigned threads = 1;
};

// One mesh with a material a tile: the mesh's lines in its order, each
// texture coordinate once for every output using it, moved into its tile,
// faces under their tile's material (their indices renumbered where
// coordinates written more than once shift them). With two threads or more
// the parts the first pass read are written on the threads at once, each in
// memory first and then at its place in `out`, in their order.
bool writeOneMesh(const WriteJob& job, OutputFile& out);

// One mesh an output, for the outputs in `files` (indexed by output; null
// for the outputs of other passes): each holds its faces and the elements
// they use, renumbered.
bool writeMeshPerOutput(const WriteJob& job, const std::vector<OutputFile*>& files);

} // namespace quarnel::unpack
