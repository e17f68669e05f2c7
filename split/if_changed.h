// quarnel-split --if-changed: whether the tiles a previous manifest names
// are those of this mesh, this naming and this folder, and all still there.
#pragma once

#include "programs/tile_names.h"
#include "split/mesh_identity.h"
#include "split/split_output.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnel::split {

// The tiles of the manifest at `manifestPath` when they are current: it is
// the manifest of a split that wrote every tile (no dry run, no failure)
// of a mesh of identity `identity` into `record.folder` under `record.names`,
// and every tile it names is a file there of the size it gives. None
// otherwise; `why` then says why, where the manifest was there to be read.
std::optional<std::vector<TileEntry>> currentTiles(const std::string& manifestPath,
                                                   const SplitRecord& record,
                                                   const programs::TileNames& names,
                                                   const MeshIdentity& identity, std::string& why);

} // namespace quarnel::split
