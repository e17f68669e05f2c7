// The survey of a mesh as a person reads it (plain text) and as a pipeline
// reads it (JSON), and the text of --help that explains each field.
#pragma once

#include "report/mesh_survey.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace quarnel::report {

// The mesh as the report names it: its path and its size on disk.
struct MeshFile {
    std::string path;
    std::uint64_t bytes = 0;
};

void writeText(std::ostream& out, const MeshFile& mesh, const MeshSurvey& survey);
void writeJson(std::ostream& out, const MeshFile& mesh, const MeshSurvey& survey);

extern const char kHelp[];

} // namespace quarnel::report
