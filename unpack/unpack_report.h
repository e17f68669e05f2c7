// What quarnel-unpack tells: the manifest for pipelines and the lines for a
// person.
#pragma once

#include "programs/failure_kind.h"
#include "unpack/materials.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel::unpack {

struct UnpackRecord {
    struct Output {
        std::string name;
        std::string path;
        std::uint64_t bytes = 0;
    };
    struct Material {
        std::string name;   // as written
        std::string source; // the mesh's
        std::uint64_t faces = 0;
    };
    struct TileEntry {
        Tile tile;
        std::string file; // one file a tile: its name
        std::uint64_t faces = 0;
        std::vector<Material> materials;
    };
    std::string mesh;
    std::string folder;
    std::string layout;
    bool written = false;
    std::vector<Output> outputs;
    std::vector<TileEntry> tiles; // u outer, v inner
    std::string untiledFile;      // one file a tile: the file of what has no tile
    std::uint64_t untiledElements = 0;
    std::uint64_t crossingFaces = 0;
    std::vector<std::uint64_t> crossingLines;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
    std::string failure; // why nothing was written; empty when all was
    programs::FailureKind failureKind = programs::FailureKind::outputFailed; // of the failure
};

void writeManifest(std::ostream& out, const UnpackRecord& record);
void writeLines(std::ostream& out, const UnpackRecord& record);

// "3 faces cross a tile border (lines 12, 40, 41)".
std::string crossingSummary(const UnpackRecord& record);

} // namespace quarnel::unpack
