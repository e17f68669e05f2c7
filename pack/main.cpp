// quarnel-pack: a mesh of many textured materials made one UDIM material,
// each material's faces moved into a tile of their own.
#include "pack/pack_run.h"
#include "programs/command_line.h"

#include <string>

namespace {

using namespace quarnel::pack;
using quarnel::programs::OptionValues;

// The option `argument` names whose value follows it; null for another.
std::string* valueOf(PackOptions& options, const std::string& argument)
{
    return argument == "--out"        ? &options.out
           : argument == "--material" ? &options.material
           : argument == "--start"    ? &options.start
           : argument == "--textures" ? &options.textures
           : argument == "--wrapping" ? &options.wrapping
                                      : nullptr;
}

// Reads one of quarnel-pack's own options (beyond --json and --quiet) into
// `options`; false for another.
bool readOption(PackOptions& options, const std::string& argument, OptionValues& values)
{
    std::string text;
    if (std::string* value = valueOf(options, argument)) {
        values.takeText(argument, *value);
    } else if (argument == "--tile") {
        if (values.take(argument, text))
            options.tiles.push_back(text);
    } else if (argument == "--threads") {
        values.takeThreads(argument, options.threads);
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return quarnel::programs::runProgram<PackOptions>(argc, argv, "quarnel-pack", kHelp, readOption,
                                                      runPack, refuseCommandLine);
}
