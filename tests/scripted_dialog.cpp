// A dialog backend for tests: instead of showing a dialog it plays back the
// outcome and paths a test scripted, and logs each dialog opened with its
// filter list, so a test can check what selectFiles asked of the dialog.
// The test drives it through two extra exports of its own test module.
#include "dialog/dialog.h"

#include <cstring>
#include <sstream>

namespace quarnel::dialog {

namespace {

Selection scripted;
std::string openedLog;

} // namespace

Selection openForMultipleSelection(const std::string& filterList)
{
    openedLog += "open " + filterList + "\n";
    return scripted;
}

} // namespace quarnel::dialog

using namespace quarnel::dialog;

// Scripts the next dialog: the first line of `text` is its outcome
// ("confirmed", "cancelled", anything else failed), each further line a
// chosen path, played back whatever the outcome. Empties the log.
extern "C" QUARNEL_TEST_EXPORT float scriptDialog(char* text, double, char*)
{
    std::istringstream lines(text);
    std::string outcome;
    std::getline(lines, outcome);
    scripted = {outcome == "confirmed"   ? Outcome::Confirmed
                : outcome == "cancelled" ? Outcome::Cancelled
                                         : Outcome::Failed,
                {}};
    for (std::string path; std::getline(lines, path);)
        scripted.paths.push_back(path);
    openedLog.clear();
    return 0.0f;
}

// Copies the log of dialogs opened since the last script into `buffer`.
extern "C" QUARNEL_TEST_EXPORT float dialogLog(char*, double, char* buffer)
{
    std::memcpy(buffer, openedLog.c_str(), openedLog.size() + 1);
    return 0.0f;
}
