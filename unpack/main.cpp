// quarnel-unpack: a UDIM mesh made one mesh with a material a tile and its
// texture coordinates moved into 0..1, for engines and formats without UDIMs.
#include "programs/command_line.h"
#include "unpack/unpack_run.h"

#include <optional>
#include <string>

namespace {

using namespace quarnel::unpack;
using quarnel::programs::OptionValues;

// The option `argument` names whose text follows it; null for another.
std::string* textOf(UnpackOptions& options, const std::string& argument)
{
    return argument == "--out"        ? &options.out
           : argument == "--material" ? &options.material
           : argument == "--names"    ? &options.names
                                      : nullptr;
}

// The value of --layout or --crossing read into `options`; an error message
// when it is not one of theirs.
std::string readValue(UnpackOptions& options, const std::string& argument, const std::string& value)
{
    if (argument == "--layout") {
        const std::optional<Layout> layout = layoutNamed(value);
        options.layout = layout.value_or(options.layout);
        return layout ? "" : "--layout is materials or files, not '" + value + "'";
    }
    const std::optional<Crossing> crossing = crossingNamed(value);
    options.crossing = crossing.value_or(options.crossing);
    return crossing ? "" : "--crossing is keep or fail, not '" + value + "'";
}

// Reads one of quarnel-unpack's own options (beyond --json and --quiet)
// into `options`; false for another.
bool readOption(UnpackOptions& options, const std::string& argument, OptionValues& values)
{
    std::string value;
    if (std::string* text = textOf(options, argument)) {
        values.takeText(argument, *text);
    } else if (argument == "--layout" || argument == "--crossing") {
        if (values.take(argument, value))
            values.refuse(readValue(options, argument, value));
    } else if (argument == "--all") {
        options.all = true;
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
    return quarnel::programs::runProgram<UnpackOptions>(argc, argv, "quarnel-unpack", kHelp,
                                                        readOption, runUnpack, refuseCommandLine);
}
