// quarnel-split: the module's tile split for pipelines, with any mesh, any
// folder, naming patterns, progress on a terminal and a manifest.
#include "programs/command_line.h"
#include "split/split_output.h"
#include "split/split_run.h"

#include <string>

namespace {

using namespace quarnel::split;
using quarnel::programs::OptionValues;

// Reads one of quarnel-split's own options (beyond --json and --quiet)
// into `options`; false for another.
bool readOption(SplitOptions& options, const std::string& argument, OptionValues& values)
{
    if (argument == "--if-changed") {
        if (values.take(argument, options.ifChanged) && options.ifChanged.empty())
            values.refuse("--if-changed needs the previous manifest");
        return true;
    }
    if (argument == "--out" || argument == "--names") {
        std::string& value = argument == "--out" ? options.out : options.names;
        if (values.take(argument, value) && argument == "--out" && value.empty())
            values.refuse("the folder given to --out is empty");
        return true;
    }
    bool* flag = argument == "--clean"           ? &options.clean
                 : argument == "--dry-run"       ? &options.dryRun
                 : argument == "--progress-json" ? &options.progressJson
                 : argument == "--strict"        ? &options.strict
                                                 : nullptr;
    if (flag)
        *flag = true;
    return flag != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    return quarnel::programs::runProgram<SplitOptions>(argc, argv, "quarnel-split", kHelp,
                                                       readOption, runSplit, refuseCommandLine);
}
