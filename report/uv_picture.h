// The UV layout of a surveyed mesh as an SVG picture over the tile grid.
#pragma once

#include "report/mesh_survey.h"

#include <ostream>
#include <string>

namespace quarnel::report {

// Draws the occupied tiles, shaded and labelled with their numbers where
// their cells are large enough to read, the faces (those crossing tiles in a
// warning colour) and the coordinates on tile edges, and marks the region of
// coordinates outside every tile. A mesh too large to draw face by face gets
// each tile shaded by its density instead, and one with more tiles than can
// be drawn one by one gets blocks of tiles shaded; the picture says so. Its
// size is bounded whatever the mesh.
void writePicture(std::ostream& out, const std::string& title, const MeshSurvey& survey);

} // namespace quarnel::report
