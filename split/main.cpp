// quarnel-split: the module's tile split for pipelines, with any mesh, any
// folder, naming patterns, progress on a terminal and a manifest.
#include "frame/standard_output.h"
#include "split/interruption.h"
#include "split/paths.h"
#include "split/split_output.h"
#include "split/split_run.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace quarnel::split;

struct CommandLine {
    SplitOptions options;
    bool help = false;
    bool version = false;
    std::string error; // why the command line is bad; empty when it is not
};

// Reads the arguments after the program's name; after "--" every argument
// is a mesh, so a mesh named "-x.obj" can be given.
CommandLine readCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    SplitOptions& options = line.options;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size() && line.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (!options.mesh.empty())
                line.error = "one mesh at a time: '" + options.mesh + "' and '" + argument + "'";
            else if (argument.empty())
                line.error = "the mesh path is empty";
            else
                options.mesh = argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--clean") {
            options.clean = true;
        } else if (argument == "--dry-run") {
            options.dryRun = true;
        } else if (argument == "--progress-json") {
            options.progressJson = true;
        } else if (argument == "--out" || argument == "--names") {
            if (++i == arguments.size())
                line.error = argument + " needs a value";
            else
                (argument == "--out" ? options.out : options.names) = arguments[i];
            if (argument == "--out" && options.out.empty() && line.error.empty())
                line.error = "the folder given to --out is empty";
        } else {
            line.error = "unknown option '" + argument + "'";
        }
    }
    if (options.mesh.empty() && !line.help && !line.version && line.error.empty())
        line.error = "no mesh given";
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    quarnel::bufferStandardOutput();
    std::string error;
    const std::vector<std::string> arguments = commandLine(argc, argv, error);
    CommandLine line = readCommandLine(arguments);
    if (!error.empty() || !line.error.empty())
        return refuseCommandLine(line.options, error.empty() ? line.error : error);
    if (line.help || line.version) {
        std::cout << (line.help ? kHelp : "quarnel-split " QUARNEL_RELEASE "\n");
        return 0;
    }
    catchInterruptions();
    return runSplit(line.options);
}
