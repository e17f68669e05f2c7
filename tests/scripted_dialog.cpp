// A dialog backend for tests: instead of showing a dialog it plays back the
// outcome and paths a test scripted, and logs every operation called, so a
// test can check what selectFiles asked of the dialog and in which order.
// The test drives it through two extra exports of its own test module.
#include "dialog/dialog.h"

#include <cstring>
#include <vector>

namespace quarnel::dialog {

struct PathSet {
    std::vector<std::string> paths;
};

namespace {

Outcome scriptedOutcome = Outcome::Failed;
std::vector<std::string> scriptedPaths;
std::string operationLog;

void log(const std::string& line)
{
    operationLog += line + "\n";
}

} // namespace

Outcome openForMultipleSelection(const std::string& filterList, PathSet*& paths)
{
    log("open " + filterList);
    if (scriptedOutcome == Outcome::Confirmed)
        paths = new PathSet{scriptedPaths};
    return scriptedOutcome;
}

std::size_t pathCount(const PathSet* paths)
{
    log("count");
    return paths->paths.size();
}

const char* pathAt(const PathSet* paths, std::size_t index)
{
    log("path " + std::to_string(index));
    return paths->paths.at(index).c_str();
}

void freePaths(PathSet* paths)
{
    log("free");
    delete paths;
}

} // namespace quarnel::dialog

using namespace quarnel::dialog;

// Scripts the next dialog: `value` is its outcome (0 failed, 1 confirmed,
// 2 cancelled) and `text` the chosen paths, one to a line. Empties the log.
extern "C" QUARNEL_TEST_EXPORT float scriptDialog(char* text, double value, char*)
{
    scriptedOutcome = static_cast<Outcome>(static_cast<int>(value));
    scriptedPaths.clear();
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        if (!end)
            end = line + std::strlen(line);
        scriptedPaths.emplace_back(line, end);
        line = *end ? end + 1 : end;
    }
    operationLog.clear();
    return 0.0f;
}

// Copies the log of dialog operations since the last script into `buffer`.
extern "C" QUARNEL_TEST_EXPORT float dialogLog(char*, double, char* buffer)
{
    std::memcpy(buffer, operationLog.c_str(), operationLog.size() + 1);
    return 0.0f;
}
