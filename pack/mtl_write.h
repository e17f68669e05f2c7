// The MTL quarnel-pack writes: each UDIM material (the statements of its
// group, each map naming its set of tiles) and the materials left as they
// are, their map paths made to resolve from the output folder.
#pragma once

#include "pack/mesh_scan.h"
#include "pack/mtl_reading.h"
#include "pack/pack_plan.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quarnel::pack {

std::string packedMaterials(const MeshScan& scan, const Plan& plan, const MaterialLibrary& library,
                            const std::filesystem::path& outFolder, const std::string& meshName,
                            std::vector<std::string>& warnings);

} // namespace quarnel::pack
