// quarnel-tiles: what processUvTiles would write for a mesh, and why,
// reported without writing anything next to the mesh.
#include "programs/exit_status.h"
#include "programs/failure_kind.h"
#include "programs/json_text.h"
#include "programs/messages.h"
#include "programs/paths.h"
#include "programs/standard_output.h"
#include "report/mesh_survey.h"
#include "report/report_output.h"
#include "report/uv_picture.h"
#include "tiles/tile_split.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace quarnel::report;
namespace paths = quarnel::paths;

// Exit status: 1 for a mesh that cannot be read or output that cannot be
// written, 2 for a bad command line, as every program of the package.
int fail(const std::string& message, int status = quarnel::programs::kMeshUnreadable)
{
    std::cerr << "quarnel-tiles: " << message << "\n";
    return status;
}

int refuseCommandLine(const std::string& message)
{
    return fail(message + " (see --help)", quarnel::programs::kBadCommandLine);
}

// With --json, a mesh that cannot be read is told as JSON too, as the other
// programs' manifests tell a failure: its kind and reason.
void writeFailure(std::ostream& out, const std::string& mesh, const std::string& reason)
{
    namespace programs = quarnel::programs;
    out << "{\n  \"schema\": " << programs::kManifestSchema
        << ",\n  \"mesh\": " << programs::jsonString(mesh) << ",\n  \"failure\": {\"kind\": \""
        << programs::failureKindWord(
               programs::meshFailureKind(mesh).value_or(programs::FailureKind::meshUnreadable))
        << "\", \"reason\": " << programs::jsonString(reason) << "}\n}\n";
}

// Whether `picture` names the mesh, by any path or link: writing it would
// destroy the mesh the report is about. A picture not there yet is no mesh.
bool isSameFile(const std::string& picture, const std::string& mesh)
{
    return !picture.empty() && paths::sameFile(picture, mesh);
}

} // namespace

int main(int argc, char** argv)
{
    quarnel::bufferStandardOutput();
    std::string lineError;
    const std::vector<std::string> arguments = paths::commandLine(argc, argv, lineError);
    if (!lineError.empty())
        return refuseCommandLine(lineError);
    const int count = static_cast<int>(arguments.size());
    bool json = false;
    std::string svgPath;
    std::string mesh;
    bool optionsEnded = false; // after "--", a mesh may start with "-"
    for (int i = 1; i < count; ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (!mesh.empty())
                return refuseCommandLine("one mesh at a time: '" + mesh + "' and '" + argument +
                                         "'");
            if (argument.empty())
                return refuseCommandLine("the mesh path is empty");
            mesh = argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (argument == "--version") {
            std::cout << "quarnel-tiles " QUARNEL_RELEASE "\n";
            return 0;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--svg") {
            if (++i == count)
                return refuseCommandLine("--svg needs a file name");
            svgPath = arguments[i];
        } else {
            return refuseCommandLine("unknown option '" + argument + "'");
        }
    }
    if (mesh.empty())
        return refuseCommandLine("no mesh given\nusage: quarnel-tiles [--json] [--svg FILE] MESH");

    MeshFile file{paths::meshAt(mesh, quarnel::tiles::kMeshName)};
    if (isSameFile(svgPath, file.path))
        return fail("the picture " + svgPath + " is the mesh itself; name another file");
    MeshSurvey survey;
    std::string error;
    if (!surveyMesh(file.path, survey, error)) {
        if (json)
            writeFailure(std::cout, file.path, error);
        std::cout.flush();
        return fail(error);
    }
    file.bytes = std::max<std::int64_t>(paths::fileSize(file.path), 0);

    if (json)
        writeJson(std::cout, file, survey);
    else
        writeText(std::cout, file, survey);

    if (!svgPath.empty()) {
        std::ofstream picture(svgPath, std::ios::binary | std::ios::trunc);
        if (picture)
            writePicture(picture, paths::systemTextAsUtf8(file.path), survey); // SVG is UTF-8
        picture.close();
        if (!picture)
            return fail("cannot write the picture " + svgPath);
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
