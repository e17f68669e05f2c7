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

// The version of the JSON of quarnel-tiles and quarnel-split, so one reader
// serves both: raised when a field changes meaning or goes away.
inline constexpr int kJsonSchema = 1;

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

// A path as a JSON string that gives the path back: where its bytes are not
// UTF-8 (a Latin-1 name on Linux), each byte outside a character is written
// as \udcXX (U+DC80 to U+DCFF), which Python's json and os.fsencode (or
// bytes with "surrogateescape") turn back into that byte.
std::string jsonPathString(const std::string& path);

void writeText(std::ostream& out, const MeshFile& mesh, const MeshSurvey& survey);
void writeJson(std::ostream& out, const MeshFile& mesh, const MeshSurvey& survey);

extern const char kHelp[];

} // namespace quarnel::report
