// quarnel-split: the module's tile split for pipelines, with any mesh, any
// folder, naming patterns, progress on a terminal and a manifest.
#include "split/split_output.h"
#include "split/split_run.h"

#include <iostream>
#include <string>

namespace {

using namespace quarnel::split;

// Reads the command line into `options`; an error message when it is bad.
std::string readCommandLine(int argc, char** argv, SplitOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--out" || argument == "--names") {
            if (++i == argc)
                return argument + " needs a value";
            (argument == "--out" ? options.out : options.names) = argv[i];
            if (argument == "--out" && options.out.empty())
                return "the folder given to --out is empty";
        } else if (argument.size() > 1 && argument[0] == '-') {
            return "unknown option '" + argument + "'";
        } else if (!options.mesh.empty()) {
            return "one mesh at a time: '" + options.mesh + "' and '" + argument + "'";
        } else if (argument.empty()) {
            return "the mesh path is empty";
        } else {
            options.mesh = argument;
        }
    }
    if (options.mesh.empty() && !options.help)
        return "no mesh given";
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    SplitOptions options;
    if (std::string error = readCommandLine(argc, argv, options); !error.empty())
        return fail(kBadCommandLine, error + " (see --help)");
    if (options.help) {
        std::cout << kHelp;
        return 0;
    }
    return runSplit(options);
}
