// The straightforward tile split, kept as the yardstick for the module's
// writer: the walk (tiles/tile_split.h), one tile at a time, the whole mesh
// re-read line by line in the C runtime's text mode and every
// texture-coordinate line parsed with sscanf and written with fprintf, each
// tile file under a temporary name renamed over the tile when complete.
#pragma once

#include <string>

namespace quarnel::reference {

// Same contract as quarnel::tiles::splitMeshByTile: reads `folder` +
// "output.obj", writes the tile files into `folder`, appends the console
// lines to `console`, and answers true when every tile file was written.
bool splitMeshByTile(const std::string& folder, bool numbered, std::string& console);

} // namespace quarnel::reference
