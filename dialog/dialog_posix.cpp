// The open-file dialog on Linux: the desktop's own chooser (zenity, or
// kdialog where zenity is missing) run as a child process. Nothing of a GUI
// toolkit is linked into the module, so it loads on machines without one.
#include "dialog/dialog.h"
#include "dialog/filter_list.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace quarnel::dialog {

namespace {

// The patterns of one file type, one by one. "*.*" means every file on
// Windows but only names holding a dot to these choosers, so it is given
// as "*" to keep its meaning.
std::vector<std::string> chooserPatterns(const FileType& type)
{
    std::vector<std::string> patterns;
    size_t start = 0;
    for (;;) {
        size_t end = type.pattern.find(';', start);
        std::string pattern = type.pattern.substr(start, end - start);
        patterns.push_back(pattern == "*.*" ? "*" : pattern);
        if (end == std::string::npos)
            return patterns;
        start = end + 1;
    }
}

// The label of a file type, without the "|" that both choosers read as the
// boundary between label and patterns.
std::string chooserLabel(const FileType& type)
{
    std::string label = type.pattern;
    std::erase(label, '|');
    return label;
}

// Both choosers separate patterns with blanks, so a pattern holding a blank
// reaches them as two patterns.
std::string joinedWithBlanks(const std::vector<std::string>& patterns)
{
    std::string joined;
    for (const std::string& pattern : patterns)
        joined += (joined.empty() ? "" : " ") + pattern;
    return joined;
}

// The current folder with a trailing "/", where the chooser starts as the
// Windows dialog does (a chooser left to itself opens on its recent files);
// empty when it cannot be told, as when the folder was deleted.
std::string startFolder()
{
    char* folder = getcwd(nullptr, 0);
    if (!folder)
        return "";
    std::string path = folder;
    std::free(folder);
    return path.ends_with('/') ? path : path + "/";
}

// The title of the Windows dialog, rather than the chooser's program name.
const char kTitle[] = "Open";

std::vector<std::string> zenityArguments(const std::vector<FileType>& types,
                                         const std::string& folder)
{
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--multiple",
                                          "--separator=\n", std::string("--title=") + kTitle};
    // A name ending in "/" opens that folder with nothing preselected.
    if (!folder.empty())
        arguments.push_back("--filename=" + folder);
    for (const FileType& type : types)
        arguments.push_back("--file-filter=" + chooserLabel(type) + " | " +
                            joinedWithBlanks(chooserPatterns(type)));
    return arguments;
}

std::vector<std::string> kdialogArguments(const std::vector<FileType>& types,
                                          const std::string& folder)
{
    std::vector<std::string> arguments = {"kdialog",
                                          "--title",
                                          kTitle,
                                          "--multiple",
                                          "--separate-output",
                                          "--getopenfilename",
                                          folder.empty() ? "." : folder};
    if (types.empty())
        return arguments;
    // The filter follows the start folder.
    std::string filter;
    for (const FileType& type : types)
        filter += (filter.empty() ? "" : "\n") + joinedWithBlanks(chooserPatterns(type)) + "|" +
                  chooserLabel(type);
    arguments.push_back(filter);
    return arguments;
}

struct ChooserRun {
    int spawnError = 0; // non-zero when the chooser could not be started
    int waitStatus = 0;
    std::string output;
};

// Runs the program arguments[0], found on the PATH, with the argument vector
// as given (no shell sees it), and collects its standard output. Its standard
// input and error go to /dev/null: the host's console is not the chooser's.
ChooserRun runChooser(const std::vector<std::string>& arguments)
{
    ChooserRun run;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        run.spawnError = errno;
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    run.spawnError = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);

    if (run.spawnError == 0) {
        char chunk[4096];
        try {
            for (;;) {
                ssize_t length = read(pipeEnds[0], chunk, sizeof chunk);
                if (length > 0)
                    run.output.append(chunk, static_cast<size_t>(length));
                else if (length == 0 || errno != EINTR)
                    break;
            }
        } catch (...) {
            // Out of memory: the chooser is still reaped before giving up.
            run.spawnError = ENOMEM;
        }
        while (waitpid(child, &run.waitStatus, 0) < 0) {
            if (errno != EINTR) {
                run.spawnError = errno;
                break;
            }
        }
    }
    close(pipeEnds[0]);
    return run;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace

Selection openForMultipleSelection(const std::string& filterList)
{
    // Without a display the chooser cannot show, and it would exit as if
    // cancelled; that is a failure.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return {Outcome::Failed, {}};

    std::vector<FileType> types = fileTypesFor(filterList);
    const std::string folder = startFolder();
    ChooserRun run = runChooser(zenityArguments(types, folder));
    if (run.spawnError == ENOENT)
        run = runChooser(kdialogArguments(types, folder));
    if (run.spawnError != 0 || !WIFEXITED(run.waitStatus))
        return {Outcome::Failed, {}};
    // Both choosers exit with 1 on a cancel and 0 with the chosen paths,
    // one to a line.
    switch (WEXITSTATUS(run.waitStatus)) {
    case 0:
        return {Outcome::Confirmed, lines(run.output)};
    case 1:
        return {Outcome::Cancelled, {}};
    default:
        return {Outcome::Failed, {}};
    }
}

} // namespace quarnel::dialog
