// quarnel-pack: a mesh of many textured materials made one UDIM material,
// each material's faces moved into a tile of their own.
#include "frame/standard_output.h"
#include "pack/pack_run.h"
#include "split/interruption.h"
#include "split/paths.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace quarnel::pack;

struct CommandLine {
    PackOptions options;
    bool help = false;
    bool version = false;
};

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

constexpr unsigned kMostThreadsAsked = 64;

bool readThreads(const std::string& text, unsigned& threads)
{
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    threads = static_cast<unsigned>(std::stoul(text));
    return threads >= 1 && threads <= kMostThreadsAsked;
}

// Reads the arguments after the program's name into `line`; an error
// message when they are bad. After "--" every argument is a mesh.
std::string readCommandLine(const std::vector<std::string>& argv, CommandLine& line)
{
    PackOptions& options = line.options;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (!options.mesh.empty())
                return "one mesh at a time: '" + options.mesh + "' and '" + argument + "'";
            if (argument.empty())
                return "the mesh path is empty";
            options.mesh = argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (std::string* value = valueOf(options, argument)) {
            if (++i == argv.size())
                return argument + " needs a value";
            *value = argv[i];
            if (value->empty())
                return "the value of " + argument + " is empty";
        } else if (argument == "--tile") {
            if (++i == argv.size())
                return argument + " needs a value";
            options.tiles.push_back(argv[i]);
        } else if (argument == "--threads") {
            if (++i == argv.size())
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

} // namespace

int main(int argc, char** argv)
{
    quarnel::bufferStandardOutput();
    // On Windows in the code page of the file functions, as the library reads paths.
    std::string error;
    const std::vector<std::string> arguments = quarnel::split::commandLine(argc, argv, error);
    CommandLine line;
    const std::string lineError = readCommandLine(arguments, line);
    if (!error.empty() || !lineError.empty())
        return refuseCommandLine(line.options, error.empty() ? lineError : error);
    if (line.help) {
        std::cout << kHelp;
        return 0;
    }
    if (line.version) {
        std::cout << "quarnel-pack " << QUARNEL_VERSION_TEXT << "\n";
        return 0;
    }
    quarnel::split::catchInterruptions();
    return runPack(line.options);
}
