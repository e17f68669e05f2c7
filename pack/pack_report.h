// What quarnel-pack tells: the manifest for pipelines and the lines for a
// person.
#pragma once

#include "pack/pack_plan.h"
#include "programs/failure_kind.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel::pack {

struct PackRecord {
    struct Output {
        std::string name; // relative to the folder, with '/'
        std::string path;
        std::uint64_t bytes = 0;
        std::string how; // textures: "link", "copy" or "kept" (there already)
    };
    std::string mesh;
    std::string folder;
    std::string textures; // link, copy or none
    bool written = false;
    std::vector<Output> outputs;
    const Plan* plan = nullptr; // once made
    const MeshScan* scan = nullptr;
    std::vector<std::string> warnings;
    std::string failure; // why nothing was written; empty when all was
    programs::FailureKind failureKind = programs::FailureKind::outputFailed;
};

void writeManifest(std::ostream& out, const PackRecord& record);
void writeLines(std::ostream& out, const PackRecord& record);

} // namespace quarnel::pack
