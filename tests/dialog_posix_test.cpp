// The Linux dialog backend against stand-in choosers: small scripts named
// zenity and kdialog on a PATH of their own, which record their arguments and
// answer with scripted output and exit status.
#include "dialog/dialog.h"
#include "loaded_module.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace {

using namespace quarnel::dialog;
using quarnel::testing::ScratchFolder;

class Chooser : public ::testing::Test {
  protected:
    // Declared first because `folder` is built from it, and members are initialized in order of
    // declaration.
    ScratchFolder scratch{"chooser"};
    // The folder of the stand-ins, with its separator.
    std::string folder = scratch.path().back() == '/' ? scratch.path() : scratch.path() + "/";
    // An empty optional means the variable was not set, which is different from set to an empty
    // string.
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment;
    std::filesystem::path savedFolder = std::filesystem::current_path();
    // Where the choosers are run from: a folder of its own, with a blank in
    // its name, so its arrival in their arguments shows.
    std::string currentFolder;

    void SetUp() override
    {
        std::filesystem::create_directory(folder + "current folder");
        std::filesystem::current_path(folder + "current folder");
        // Read back from the system instead of put together from `folder`, because the two can
        // differ when the path runs through a symbolic link.
        currentFolder = std::filesystem::current_path().string() + "/";
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            // The value is copied at once, since a later setenv may change or free the memory that
            // getenv points to.
            savedEnvironment.emplace_back(name,
                                          value ? std::optional<std::string>(value) : std::nullopt);
        }
        // Only the stand-ins can be found, never a real chooser.
        setenv("PATH", folder.c_str(), 1);
        setenv("DISPLAY", ":99", 1);
    }

    void TearDown() override
    {
        // This runs before the members are destroyed, so the process has left the scratch folder
        // by the time `scratch` goes.
        std::filesystem::current_path(savedFolder);
        for (const auto& [name, value] : savedEnvironment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // A chooser `name` that prints `output` and exits with `status`, writing
    // its arguments NUL-separated to NAME.args.
    void install(const std::string& name, const std::string& output, const std::string& status)
    {
        std::string program = folder + name;
        std::ofstream(program + ".out", std::ios::binary) << output;
        std::ofstream(program) << "#!/bin/sh\n"
                               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >\"$0.args\"\n"
                               << "/bin/cat \"$0.out\"\n"
                               << status << "\n";
        // ofstream creates files without execute permission, so the script could not be started
        // without this.
        chmod(program.c_str(), 0755);
    }

    // The arguments the chooser `name` was run with; none when it never ran.
    std::vector<std::string> argumentsOf(const std::string& name)
    {
        // NUL is the one byte an argument cannot contain, so arguments with line breaks, such as
        // the separator, come back whole. The NUL after the last argument adds no empty entry.
        std::ifstream file(folder + name + ".args", std::ios::binary);
        std::vector<std::string> arguments;
        std::string argument;
        while (std::getline(file, argument, '\0'))
            arguments.push_back(argument);
        return arguments;
    }
};

// A comma joins endings into one file type and a semicolon starts the next, so "obj,mtl;png" gives
// two filters, followed by one for all files. The first path contains a blank to show that the
// output is split at line ends only.
TEST_F(Chooser, ZenityGetsTheFileTypesAndItsLinesBecomeThePaths)
{
    install("zenity", "/m/a b.obj\n/m/caf\xc3\xa9.mtl\n", "exit 0");
    Selection result = openForMultipleSelection("obj,mtl;png");
    EXPECT_EQ(result.outcome, Outcome::Confirmed);
    EXPECT_EQ(result.paths, (std::vector<std::string>{"/m/a b.obj", "/m/caf\xc3\xa9.mtl"}));
    EXPECT_EQ(argumentsOf("zenity"),
              (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n",
                                        "--title=Open", "--filename=" + currentFolder,
                                        "--file-filter=*.obj;*.mtl | *.obj *.mtl",
                                        "--file-filter=*.png | *.png", "--file-filter=*.* | *"}));
}

TEST_F(Chooser, EmptyFilterListGivesNoFileTypes)
{
    install("zenity", "", "exit 0");
    Selection result = openForMultipleSelection("");
    // Exit status 0 without any output is still a confirmation, only with no paths.
    EXPECT_EQ(result.outcome, Outcome::Confirmed);
    EXPECT_EQ(result.paths, std::vector<std::string>{});
    EXPECT_EQ(argumentsOf("zenity"),
              (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n",
                                        "--title=Open", "--filename=" + currentFolder}));
}

TEST_F(Chooser, FilterListReachesTheChooserAsArgumentsNotThroughAShell)
{
    install("zenity", "", "exit 1");
    std::string marker = folder + "ran";
    // Both forms of command substitution are tried; if a shell saw either, touch would create the
    // marker file.
    openForMultipleSelection("$(touch " + marker + ");`touch " + marker + "`");
    EXPECT_FALSE(std::ifstream(marker).good()) << "a shell ran the filter list";
    // Five fixed arguments come first, so index 5 is the first filter. at() throws if the chooser
    // got fewer, which fails the test.
    EXPECT_EQ(argumentsOf("zenity").at(5),
              "--file-filter=*.$(touch " + marker + ") | *.$(touch " + marker + ")");
}

TEST_F(Chooser, ExitStatusGivesTheOutcome)
{
    struct Case {
        const char* ending;
        Outcome outcome;
    } cases[] = {
        {"exit 0", Outcome::Confirmed},  {"exit 1", Outcome::Cancelled},
        {"exit 5", Outcome::Failed},     {"exit 255", Outcome::Failed},
        {"kill -9 $$", Outcome::Failed},
    };
    for (const Case& c : cases) {
        install("zenity", "/m/a.obj\n", c.ending);
        Selection result = openForMultipleSelection("obj");
        EXPECT_EQ(result.outcome, c.outcome) << c.ending;
        EXPECT_EQ(result.paths.size(), c.outcome == Outcome::Confirmed ? 1u : 0u) << c.ending;
    }
}

TEST_F(Chooser, KdialogServesWhereZenityIsMissing)
{
    // With no zenity in the folder, the search of PATH finds kdialog alone. It takes all file
    // types in one argument, a line for each, with the patterns before the bar and the label after
    // it.
    install("kdialog", "/m/a.obj\n/m/b.png\n", "exit 0");
    Selection result = openForMultipleSelection("obj;png");
    EXPECT_EQ(result.outcome, Outcome::Confirmed);
    EXPECT_EQ(result.paths, (std::vector<std::string>{"/m/a.obj", "/m/b.png"}));
    EXPECT_EQ(argumentsOf("kdialog"),
              (std::vector<std::string>{"--title", "Open", "--multiple", "--separate-output",
                                        "--getopenfilename", currentFolder,
                                        "*.obj|*.obj\n*.png|*.png\n*|*.*"}));
    install("kdialog", "", "exit 0");
    openForMultipleSelection("");
    EXPECT_EQ(argumentsOf("kdialog"),
              (std::vector<std::string>{"--title", "Open", "--multiple", "--separate-output",
                                        "--getopenfilename", currentFolder}));
}

// The first call finds no chooser at all. The second has one that would succeed, so its failure
// can come only from the missing display variables, and the empty argument list shows that the
// chooser was not even started.
TEST_F(Chooser, NoChooserOrNoDisplayIsAFailure)
{
    EXPECT_EQ(openForMultipleSelection("obj").outcome, Outcome::Failed);

    install("zenity", "/m/a.obj\n", "exit 0");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(openForMultipleSelection("obj").outcome, Outcome::Failed);
    EXPECT_EQ(argumentsOf("zenity"), std::vector<std::string>{}) << "ran without a display";
}

} // namespace
