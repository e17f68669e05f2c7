// quarnel-unpack: a UDIM mesh made one mesh with a material a tile and its
// texture coordinates moved into 0..1, for engines and formats without UDIMs.
#include "frame/standard_output.h"
#include "split/interruption.h"
#include "split/paths.h"
#include "unpack/unpack_run.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quarnel::unpack;

struct CommandLine {
    UnpackOptions options;
    bool help = false;
    bool version = false;
};

// The option `argument` names whose text follows it; null for another.
std::string* textOf(UnpackOptions& options, const std::string& argument)
{
    return argument == "--out"        ? &options.out
           : argument == "--material" ? &options.material
           : argument == "--names"    ? &options.names
                                      : nullptr;
}

// Whether `argument` is an option whose value follows it.
bool takesValue(const std::string& argument)
{
    return argument == "--out" || argument == "--material" || argument == "--names" ||
           argument == "--layout" || argument == "--crossing" || argument == "--threads";
}

// The value of --layout, --crossing or --threads read into `options`; an
// error message when it is not one of theirs.
std::string readValue(UnpackOptions& options, const std::string& argument, const std::string& value)
{
    if (argument == "--layout") {
        const std::optional<Layout> layout = layoutNamed(value);
        options.layout = layout.value_or(options.layout);
        return layout ? "" : "--layout is materials or files, not '" + value + "'";
    }
    if (argument == "--crossing") {
        const std::optional<Crossing> crossing = crossingNamed(value);
        options.crossing = crossing.value_or(options.crossing);
        return crossing ? "" : "--crossing is keep or fail, not '" + value + "'";
    }
    return {};
}

// The most threads --threads takes.
constexpr unsigned kMostThreadsAsked = 64;

// A number of threads from 1 to kMostThreadsAsked, in decimal digits alone.
bool readThreads(const std::string& text, unsigned& threads)
{
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    threads = static_cast<unsigned>(std::stoul(text));
    return threads >= 1 && threads <= kMostThreadsAsked;
}

// Reads the arguments after the program's name into `line`; an error
// message when they are bad. After "--" every argument is a mesh, so a mesh
// named "-x.obj" can be given.
std::string readCommandLine(const std::vector<std::string>& argv, CommandLine& line)
{
    UnpackOptions& options = line.options;
    const std::size_t argc = argv.size();
    bool optionsEnded = false;
    for (std::size_t i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (!options.mesh.empty())
                return "one mesh at a time: '" + options.mesh + "' and '" + argument + "'";
            if (argument.empty())
                return "the mesh path is empty";
            options.mesh = argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (std::string* text = textOf(options, argument)) {
            if (++i == argc)
                return argument + " needs a value";
            *text = argv[i];
            if (text->empty())
                return "the value of " + argument + " is empty";
        } else if (argument == "--layout" || argument == "--crossing") {
            if (++i == argc)
                return argument + " needs a value";
            if (std::string error = readValue(options, argument, argv[i]); !error.empty())
                return error;
        } else if (argument == "--threads") {
            if (++i == argc)
                return argument + " needs a value";
            if (!readThreads(argv[i], options.threads))
                return "--threads takes a number from 1 to " + std::to_string(kMostThreadsAsked) +
                       ", not '" + argv[i] + "'";
        } else if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else {
            return "unknown option '" + argument + "'";
        }
    }
    if (options.mesh.empty() && !line.help && !line.version)
        return "no mesh given";
    return {};
}

// Whether --json stands among the options, wherever: a bad command line is
// told in the manifest too, whatever comes after the first error.
bool asksForJson(const std::vector<std::string>& argv)
{
    for (std::size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
        if (argv[i] == "--json")
            return true;
        i += takesValue(argv[i]);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    quarnel::bufferStandardOutput();
    // On Windows in the code page of the file functions, as the library reads paths.
    std::string error;
    const std::vector<std::string> arguments = quarnel::split::commandLine(argc, argv, error);
    CommandLine line;
    const std::string lineError = readCommandLine(arguments, line);
    if (!error.empty() || !lineError.empty()) {
        line.options.json = asksForJson(arguments);
        return refuseCommandLine(line.options, error.empty() ? lineError : error);
    }
    if (line.help) {
        std::cout << kHelp;
        return 0;
    }
    if (line.version) {
        std::cout << "quarnel-unpack " << QUARNEL_VERSION_TEXT << "\n";
        return 0;
    }
    quarnel::split::catchInterruptions();
    return runUnpack(line.options);
}
