// quarnel-pack's second pass: the mesh written again with each packed
// face's texture coordinates moved by its tile, exactly, a coordinate
// written once for each tile (or the original) whose faces use it, the
// packed materials' usemtl naming their UDIM material, and one mtllib.
// Every other line as it stands, in its order.
#pragma once

#include "pack/mesh_scan.h"
#include "pack/output_file.h"
#include "pack/pack_plan.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::pack {

// The outputs of each texture coordinate: 0 the original, k the tile
// plan.tiles[k - 1]. Most have one; those with more are listed.
class CoordinateCopies {
  public:
    CoordinateCopies(const MeshScan& scan, const Plan& plan);
    // The outputs of coordinate `i` (0-based), in the order they are
    // written, into `outputs`.
    void outputsOf(std::uint32_t i, std::vector<std::uint32_t>& outputs) const;
    // The index (0-based) in the written mesh of the copy of coordinate `i`
    // for `output`.
    std::uint64_t writtenIndex(std::uint32_t i, std::uint32_t output) const;
    // The coordinates written before coordinate `i`'s first copy.
    std::uint64_t writtenBefore(std::uint32_t i) const;
    bool allOnce() const { return several_.empty(); }
    std::uint64_t extraCopies() const { return extraBefore_.empty() ? 0 : total_; }

  private:
    std::uint32_t outputOf(std::uint32_t user) const;

    const MeshScan& scan_;
    const Plan& plan_;
    std::vector<std::uint32_t> several_; // the coordinates written more than once, in order
    std::vector<std::vector<std::uint32_t>> outputs_; // theirs
    std::vector<std::uint64_t> extraBefore_;          // the extra copies before each
    std::uint64_t total_ = 0;
};

struct MeshWriting {
    const MeshScan* scan = nullptr;
    const Plan* plan = nullptr;
    const CoordinateCopies* copies = nullptr;
    std::string materialFile; // the mtllib line's file
    unsigned threads = 1;
    std::function<void(std::uint64_t bytesRead)> progress;
};

// Writes the packed mesh of `mesh` to `out`, the first pass's parts on
// `writing.threads` threads; false when the mesh cannot be read again as
// the first pass read it. `progress` gets the bytes read, on this thread.
bool writePackedMesh(std::FILE* mesh, const MeshWriting& writing, OutputFile& out);

} // namespace quarnel::pack
