// quarnel-tiles: what processUvTiles would write for a mesh, and why,
// reported without writing anything next to the mesh.
#include "frame/standard_output.h"
#include "report/mesh_survey.h"
#include "report/report_output.h"
#include "report/uv_picture.h"
#include "tiles/tile_split.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

namespace {

using namespace quarnel::report;

// Exit status: 1 for a mesh that cannot be read or output that cannot be
// written, 2 for a bad command line, as every program of the package.
int fail(const std::string& message, int status = 1)
{
    std::cerr << "quarnel-tiles: " << message << "\n";
    return status;
}

int refuseCommandLine(const std::string& message)
{
    return fail(message + " (see --help)", 2);
}

// A folder means the mesh the split would read in it.
std::string meshPath(const std::string& argument)
{
    std::error_code ignored;
    if (!std::filesystem::is_directory(argument, ignored))
        return argument;
    bool endsInSeparator = argument.back() == '/' || argument.back() == '\\';
    return argument + (endsInSeparator ? "" : "/") + quarnel::tiles::kMeshName;
}

// Whether `picture` names the mesh, by any path or link: writing it would
// destroy the mesh the report is about.
bool isSameFile(const std::string& picture, const std::string& mesh)
{
    std::error_code ignored; // a picture not there yet is no mesh
    return !picture.empty() && std::filesystem::equivalent(picture, mesh, ignored);
}

} // namespace

int main(int argc, char** argv)
{
    quarnel::bufferStandardOutput();
    bool json = false;
    std::string svgPath;
    std::string mesh;
    bool optionsEnded = false; // after "--", a mesh may start with "-"
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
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
            if (++i == argc)
                return refuseCommandLine("--svg needs a file name");
            svgPath = argv[i];
        } else {
            return refuseCommandLine("unknown option '" + argument + "'");
        }
    }
    if (mesh.empty())
        return refuseCommandLine("no mesh given\nusage: quarnel-tiles [--json] [--svg FILE] MESH");

    MeshFile file{meshPath(mesh)};
    if (isSameFile(svgPath, file.path))
        return fail("the picture " + svgPath + " is the mesh itself; name another file");
    MeshSurvey survey;
    std::string error;
    if (!surveyMesh(file.path, survey, error))
        return fail(error);
    std::error_code sizeError;
    file.bytes = std::filesystem::file_size(file.path, sizeError);
    if (sizeError)
        file.bytes = 0;

    if (json)
        writeJson(std::cout, file, survey);
    else
        writeText(std::cout, file, survey);

    if (!svgPath.empty()) {
        std::ofstream picture(svgPath, std::ios::binary | std::ios::trunc);
        if (picture)
            writePicture(picture, file.path, survey);
        picture.close();
        if (!picture)
            return fail("cannot write the picture " + svgPath);
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
