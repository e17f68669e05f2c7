// The UV layout of a surveyed mesh as an SVG picture over the tile grid.
#pragma once

#include "report/mesh_survey.h"

#include <ostream>
#include <string>

namespace quarnel::report {

// Draws the occupied tiles, shaded and labelled with their numbers, the
// faces (those crossing tiles in a warning colour) and the coordinates on
// tile edges, and marks the region of coordinates outside every tile. A mesh
// too large to draw face by face gets each tile shaded by its density
// instead, and the picture says so.
void writePicture(std::ostream& out, const std::string& title, const MeshSurvey& survey);

} // namespace quarnel::report
