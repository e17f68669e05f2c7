// A program's command line as every program reads it: one mesh (after "--"
// every argument is a mesh, so a mesh named "-x.obj" can be given), --help,
// --version, --json (also where it stands after an error, so that the
// refusal is told in the manifest too), and the program's own options, read
// in the code page of the file functions on Windows, as the library reads
// paths.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quarnel::programs {

// The most threads --threads takes.
inline constexpr unsigned kMostThreadsAsked = 64;

// The arguments after an option, for its value.
class OptionValues {
  public:
    OptionValues(const std::vector<std::string>& arguments, std::size_t& at)
        : arguments_(arguments), at_(at)
    {
    }

    // Takes the argument after `option` into `value`; false, with the error
    // "OPTION needs a value", when there is none.
    bool take(const std::string& option, std::string& value);

    // As take, and refuses an empty value ("the value of OPTION is empty").
    bool takeText(const std::string& option, std::string& value);

    // Takes --threads' value into `threads`: a number from 1 to
    // kMostThreadsAsked in decimal digits alone; refuses any other.
    bool takeThreads(const std::string& option, unsigned& threads);

    // Refuses the command line for `message`.
    void refuse(std::string message) { error = std::move(message); }

    std::string error;

  private:
    const std::vector<std::string>& arguments_;
    std::size_t& at_;
};

// What a program is, to its command line.
struct Program {
    const char* name; // "quarnel-split"
    const char* help; // what --help prints
    // Reads one option of the program's own (and its value through
    // `values`); false for an option it does not know.
    std::function<bool(const std::string& option, OptionValues& values)> option;
    // Whether the program's option `option` takes a value.
    std::function<bool(const std::string& option)> takesValue;
    // Runs the program on `mesh`, with --json or not, once its command line
    // is read and the interruptions are caught; answers the exit status.
    std::function<int(const std::string& mesh, bool json)> run;
    // Refuses the command line for `message` as the program tells a refusal
    // (with the mesh read so far, and the manifest with --json); answers the
    // exit status.
    std::function<int(const std::string& mesh, bool json, const std::string& message)> refuse;
};

// The whole of a program's main(): buffers standard output, reads the
// command line, tells --help or --version, or runs the program.
int runProgram(int argc, char** argv, const Program& program);

// The same for a program whose options are `Options` (with `mesh`, `json`
// and `quiet`, the options every program takes): `readOption` reads the
// others, `run` runs it and `refuse` refuses its command line.
template <class Options>
int runProgram(int argc, char** argv, const char* name, const char* help,
               bool (*readOption)(Options&, const std::string&, OptionValues&),
               int (*run)(const Options&), int (*refuse)(const Options&, const std::string&))
{
    Options options;
    const Program program{
        .name = name,
        .help = help,
        .option =
            [&](const std::string& argument, OptionValues& values) {
                if (argument != "--quiet")
                    return readOption(options, argument, values);
                options.quiet = true;
                return true;
            },
        // An option takes a value when reading it takes the argument after
        // it: read into options of no consequence.
        .takesValue =
            [&](const std::string& argument) {
                Options scratch;
                const std::vector<std::string> probe{argument, ""};
                std::size_t at = 0;
                OptionValues values(probe, at);
                return readOption(scratch, argument, values) && at == 1;
            },
        .run =
            [&](const std::string& mesh, bool json) {
                options.mesh = mesh;
                options.json = json;
                return run(options);
            },
        .refuse =
            [&](const std::string& mesh, bool json, const std::string& message) {
                options.mesh = mesh;
                options.json = json;
                return refuse(options, message);
            },
    };
    return runProgram(argc, argv, program);
}

} // namespace quarnel::programs
