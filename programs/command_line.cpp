/*
 * Reads a program's arguments in one pass and ends in a refusal, the help, the version or the
 * program's run, whose exit status it returns. The common options are matched first and the others
 * offered to the program, with an OptionValues that shares the loop's index, so that taking a
 * value also moves the reading past it. The first error stops the pass.
 */
#include "programs/command_line.h"

#include "programs/interruption.h"
#include "programs/paths.h"
#include "programs/standard_output.h"

#include <iostream>

namespace quarnel::programs {

namespace {

struct ReadLine {
    std::string mesh;
    bool help = false;
    bool version = false;
    bool json = false; // --json stands among the options, before or after an error
    std::string error; // why the command line is bad (the first reason); empty when it is not
};

// After the first error only --json is looked for, wherever it stands
// before "--" (the values of options skipped), so that a bad command line
// is told in the manifest too.
void findJson(const std::vector<std::string>& arguments, std::size_t from, const Program& program,
              ReadLine& line)
{
    // A value is skipped, so in "--out --json" the second word does not count where --out takes a
    // value.
    for (std::size_t i = from; i < arguments.size() && arguments[i] != "--"; ++i) {
        if (arguments[i] == "--json")
            line.json = true;
        else if (program.takesValue(arguments[i]))
            ++i;
    }
}

ReadLine readLine(const std::vector<std::string>& arguments, const Program& program)
{
    ReadLine line;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        OptionValues values(arguments, i);
        // A lone "-" is a mesh path, and so is an empty argument, which is refused below as one.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (!line.mesh.empty())
                line.error = "one mesh at a time: '" + line.mesh + "' and '" + argument + "'";
            else if (argument.empty())
                line.error = "the mesh path is empty";
            else
                line.mesh = argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--json") {
            line.json = true;
        } else if (!program.option(argument, values)) {
            line.error = "unknown option '" + argument + "'";
        } else {
            // Empty when the option was read well, so the pass goes on.
            line.error = values.error;
        }
        if (!line.error.empty()) {
            // After "--" a "--json" would be a mesh path, so it is not looked for.
            if (!optionsEnded)
                findJson(arguments, i + 1, program, line);
            return line;
        }
    }
    if (line.mesh.empty() && !line.help && !line.version)
        line.error = "no mesh given";
    return line;
}

} // namespace

bool OptionValues::take(const std::string& option, std::string& value)
{
    if (at_ + 1 >= arguments_.size()) {
        error = option + " needs a value";
        return false;
    }
    value = arguments_[++at_];
    return true;
}

bool OptionValues::takeText(const std::string& option, std::string& value)
{
    if (!take(option, value))
        return false;
    if (value.empty())
        refuse("the value of " + option + " is empty");
    return error.empty();
}

bool OptionValues::takeThreads(const std::string& option, unsigned& threads)
{
    std::string text;
    if (!take(option, text))
        return false;
    // Two digits at most keep std::stoul from throwing or overflowing; signs, spaces and "007" are
    // refused, while "08" reads as 8. Any other text becomes 0, which the range check below
    // refuses.
    const bool digits = !text.empty() && text.size() <= 2 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    threads = digits ? static_cast<unsigned>(std::stoul(text)) : 0;
    if (threads < 1 || threads > kMostThreadsAsked)
        refuse(option + " takes a number from 1 to " + std::to_string(kMostThreadsAsked) +
               ", not '" + text + "'");
    return error.empty();
}

int runProgram(int argc, char** argv, const Program& program)
{
    bufferStandardOutput();
    std::string error;
    const std::vector<std::string> arguments = paths::commandLine(argc, argv, error);
    const ReadLine line = readLine(arguments, program);
    // Errors come before help and version, so "--help" beside an unknown option is refused; an
    // error from paths::commandLine is told rather than one of readLine's.
    if (!error.empty() || !line.error.empty())
        return program.refuse(line.mesh, line.json, error.empty() ? line.error : error);
    if (line.help) {
        std::cout << program.help;
        return 0;
    }
    if (line.version) {
        std::cout << program.name << " " QUARNEL_RELEASE "\n";
        return 0;
    }
    catchInterruptions();
    return program.run(line.mesh, line.json);
}

} // namespace quarnel::programs
